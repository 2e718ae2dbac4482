import React, { useState } from 'react';
import { format } from "./utils/format.js";
import "./polyfill";
import view from './view.tsx';
import fs = require("fs");

interface Shape {
  id: number;
  load(): void;
}

enum Color { Red, Green }

type Id = string | number;

export class Store {
  count = 0;
  constructor(private readonly name: string) {}
  save(item?: Shape) {
    return step(1);
  }
}

abstract class Base {
  abstract run(): void;
  stop() {}
}

function area(w: number, h?: number, ...rest: number[]): number {
  return w * (h ?? 1);
}

function over(a: string): void;
function over(a: number): void;
function over(a: any) {}

const add = (a: number, b: number) => a + b;
const inc = x => x + 1;

function step(n: number) {
  return n;
}

function main({ a, b }: Opts) {
  step(1);
  step(2);
  area(1);
  this.step();
}

const handler = () => step(3);
step(4);
const r = step(5);
