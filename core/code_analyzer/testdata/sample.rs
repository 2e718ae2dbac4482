use std::collections::HashMap;
use alpha::beta::gamma;
use single;
use std::io::{self, Read};
use crate::model::Item as It;

#[derive(Debug)]
pub struct Point {
    x: i32,
}

enum Shape { Circle }

trait Draw {
    fn draw(&self);
}

impl Point {
    pub fn new(x: i32) -> Self {
        Point { x: compute(x) }
    }

    fn scale(&mut self, a: i32, b: i32) {
        self.x = compute(a) * b;
    }
}

static TOTAL: i32 = compute(1);

fn compute(v: i32) -> i32 {
    v
}

fn start() {
    compute(1);
    compute(2);
    let f = |y| compute(y);
    fn nested() {
        compute(3);
    }
    struct Local;
    println!("{}", compute(4));
}

fn pair((a, b): (i32, i32)) {}
