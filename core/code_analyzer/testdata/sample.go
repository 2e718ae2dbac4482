package main

import "fmt"
import (
	"encoding/json"
	str "strings"
)

type Server struct {
	addr string
}

type Handler interface {
	Serve()
}

type Names []string

type (
	Pair struct{ a, b int }
	Alias = Server
)

var total = compute(1)

func compute(a, b int, name string) int {
	return a
}

func (s *Server) Start(addr string, rest ...string) error {
	compute(2, 3, "x")
	s.compute()
	fmt.Println(json.Valid(nil))
	go func() {
		compute(4, 5, "y")
	}()
	return nil
}

func main() {
	compute(1, 2, "z")
	compute(1, 2, "z")
}
