// The program's entry point.
#include "app/run.hpp"

int main() { vorl::app::run(); }
