// Reference cl100k_base counts from the tiktoken npm package, for the
// tokenizer's check and benchmark.
//
//   node tiktoken_counts.cjs <tiktoken package folder> <corpus file> [repeats]
//
// The corpus file holds UTF-8 chunks separated by NUL bytes. Prints the token
// count of each chunk, one per line, every special token allowed. With
// `repeats`, then counts all chunks that many more times and prints
// "best_ms <milliseconds>", the fastest pass, timed inside this process so
// that node's start-up and the encoder's construction are left out.
'use strict';

const fs = require('fs');

const [packageDir, corpusFile, repeatsText] = process.argv.slice(2);
if (!packageDir || !corpusFile) {
  process.stderr.write('usage: node tiktoken_counts.cjs <package folder> <corpus file> [repeats]\n');
  process.exit(2);
}

const { get_encoding } = require(packageDir);
const encoding = get_encoding('cl100k_base');
const chunks = fs.readFileSync(corpusFile, 'utf8').split('\0');

const countAll = () => chunks.map((chunk) => encoding.encode(chunk, 'all').length);

const lines = countAll().map(String);
const repeats = Number(repeatsText || 0);
if (repeats > 0) {
  let best = Infinity;
  for (let i = 0; i < repeats; ++i) {
    const start = process.hrtime.bigint();
    countAll();
    best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e6);
  }
  lines.push(`best_ms ${best}`);
}
encoding.free();
process.stdout.write(lines.join('\n') + '\n');
