import lib from './lib/util.js';
import { a, b } from "react";
import * as path from 'path';
import data from './data.json';
const fs = require('fs');

function compute(a, b = 2, { c }, ...more) {
  return a;
}

function start() {
  compute(1);
  compute(2);
  [1].map(() => compute(3));
  this.compute(4);
  obj.compute(5);
  function inner() {
    compute(6);
  }
}

class Widget extends Base {
  size = 1;
  constructor(props) {
    super(props);
  }
  render() {
    return compute(7);
  }
}

class Empty {}

compute(8);
const arrow = () => compute(9);
