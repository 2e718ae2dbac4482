// Markdown texts for tests that render a text in more than one way (whole,
// streamed in pieces) and compare the results: short examples of each block
// and inline construct, where a text cut at a line's middle or a block's
// end reads differently, and answers of the length and shapes a model
// writes. An expression: `eval` of this file gives the list, each text
// with the sizes of piece to cut it into where it names them: every size
// costs a render per character, so the longest texts take fewer.
(() => {
  const steps = (count) => Array.from({ length: count }, (_, i) =>
    `${i + 1}. Step ${i + 1}: run the ${i % 2 ? 'build' : 'check'}.\n\n   \`\`\`sh\n   make step-${i + 1} --jobs=2\n   \`\`\`\n`).join('\n');
  const fencedSteps = (count) => Array.from({ length: count }, (_, i) =>
    `${i + 1}. ${['Install', 'Configure', 'Run'][i % 3]} the tool:\n\n\`\`\`bash\n./tool ${i} > out-${i}.txt\n\`\`\`\n`).join('\n');
  const tableRows = (count) => Array.from({ length: count }, (_, i) => `| case ${i} | ${i * 7} ms | **${i % 3 ? 'ok' : 'slow'}** |`).join('\n');
  // Rows of every form a row takes: short, long, escaped pipes, code with
  // a pipe, a link, right-to-left text, no outer pipes.
  const mixedRows = (count) => Array.from({ length: count }, (_, i) => [
    `| ${i} | \`a|b\` | [l${i}](https://example.com/${i}) |`,
    `| ${i} | only two |`,
    `${i} | no outer \\| pipes | x | extra |`,
    `| ${i} | نتيجة ${i} | *e* |`,
  ][i % 4]).join('\n');
  // One column of short cells: a table that reaches its bound of rows,
  // whose further rows are a paragraph of them as written.
  const tinyRows = (count) => Array.from({ length: count }, (_, i) => `|\`${i % 10}\`\n`).join('');
  return [
    // Blocks
    ['thematic breaks', '***\n---\n___\n\n+++\n\n - - -\n'],
    ['atx headings', '# foo\n## foo\n###### foo\n####### foo\n\n#5 bolt\n\n#hashtag\n\n# foo *bar* #\n'],
    ['hash that continues a paragraph', 'Tags below:\n#tag and #other\n\nAfter.\n'],
    ['setext headings', 'Foo *bar*\n=========\n\nFoo\n---\n\nFoo\nBar\n---\n\n---\nbaz\n'],
    ['indented code', '    a simple\n      indented code block\n\n\n    chunk2\n\npara\n\n    more\n'],
    ['fences', '```\n<\n >\n```\n\n~~~~\naaa\n~~~\n~~~~\n\n```ruby startline=3\ndef foo(x)\n  return 3\nend\n```\n\n````\n```\n````\n'],
    ['unclosed fence', 'Text.\n\n```js\nconst x = 1;\n\nconst y = 2;\n'],
    ['paragraphs and breaks', 'aaa\nbbb\n\nccc  \nddd\n\neee\\\nfff\n\n  ggg\n   hhh\n'],
    ['block quotes', '> # Foo\n> bar\n> baz\n\n> lazy\ncontinuation\n\n> a\n>\n> b\n\n>     code\n\n> - one\n- two\n'],
    ['nested quotes', '> > > nested\n> > more\n> back\n\nout\n'],
    ['bullet lists', '- foo\n- bar\n+ baz\n\n- a\n-\n- c\n\n* loose\n\n* items\n'],
    ['ordered lists', '1. one\n2. two\n3) three\n\n7. seven\n8. eight\n\n2. two\n\n   para\n\n10. ten\n'],
    ['list interrupting a paragraph', 'The number of windows in my house is\n14.  The number of doors is 6.\n\nThe next list:\n1. can interrupt\n2. it\n'],
    ['nested lists', '- a\n  - b\n    - c\n      - d\n  - e\n- f\n\n1. x\n   1. y\n      - z\n'],
    ['list with code and continuation', '- item\n\n      code in item\n\n  more text\n\n- next\n\n  > quote in item\n'],
    ['list ended by a fence', '1. Install\n\n```sh\napt install x\n```\n\n2. Configure\n\n```ini\nkey = value\n```\n\n3. Run\n'],
    ['loose and tight', '- a\n- b\n\n- c\n\n1. a\n\n   b\n2. c\n'],
    ['tables', '| a | b | c |\n|:--|:-:|--:|\n| 1 | 2 | 3 |\n| x | **y** | `z` |\n\nafter\n'],
    ['table ended mid-cell', '| name | value |\n|---|--:|\n| a | 1 |\n| b | 22'],
    ['table ended mid-row', '\n\n| name | value |\n|---|--:|\n| a | 1 |\n| b |'],
    ['tables ended by other blocks', '| a | b |\n|---|---|\n| 1 | 2 |\n> quote\n\n| c |\n|---|\n| 3 |\n# heading\n| d |\n|:-:|\n| 4 |\n- item\n| e |\n|---|\n| 5 |\n---\nafter\n'],
    ['table of one row and a row like a delimiter', '| a | b |\n|---|---|\n|---|---|\n| 1 |\n\n| c |\n|---|\n'],
    ['table with a later reference', '| a | b |\n|---|---|\n| [x][r] | 1 |\n| 2 | 3 |\n\n[r]: https://example.com/r\n'],
    ['table after paragraph', 'Intro line\n| h1 | h2 |\n| --- | --- |\n| r1 | r2 |\nrow without pipes\n\nend\n'],
    ['not a table', 'a | b\n-|-x\n\nc | d\n'],
    ['html block', '<div>\n*not emphasis*\n</div>\n\n*emphasis*\n'],
    ['reference definitions', '[foo]\n\n[foo]: /url "title"\n\n[bar][] and [Baz][bar]\n\n[bar]:\n  https://bar.example\n'],
    // Inline
    ['emphasis', '*foo bar*\n\n_foo bar_\n\n**foo** __bar__\n\n*foo**bar**baz*\n\na * foo bar*\n\n***strong emph***\n'],
    ['code spans', '`foo`\n\n`` foo ` bar ``\n\n`  ``  `\n\n`foo\nbar`\n\n`unclosed\n'],
    ['links', '[link](/uri "title")\n\n[link](<foo bar>)\n\n[a](https://example.com/a_(b)) and <https://auto.example/x>\n\nwww.example.com and https://plain.example/path.\n'],
    ['images', '![foo](data:image/png;base64,AAAA "t")\n\n![remote](https://img.example/a.png)\n'],
    ['entities and escapes', '&nbsp; &amp; &copy; &#35; &#x22; &bogus;\n\n\\*not emphasised\\* \\# \\[x\\]\n'],
    ['strikethrough and tasks', '~~gone~~ and ~kept~\n\n- [ ] to do\n- [x] done\n'],
    ['right to left', 'هذه فقرة باللغة العربية.\n\n- عنصر أول\n- عنصر ثان\n\nMixed: שלום world.\n'],
    ['line ends', 'one\r\ntwo\r\n\r\n# head\r\n\r\nlast\r'],
    // Answers as a model writes them
    ['twelve steps with code', `Here is how to set it up:\n\n${steps(12)}\nThat is all.\n`],
    ['numbered steps between fences', `Follow these steps.\n\n${fencedSteps(6)}\nDone.\n`],
    ['nested answer', `## Plan\n\n- **Backend**\n  - parse the input\n  - check \`limits\`\n    1. size\n    2. depth\n- **Frontend**\n  - render\n\n> Note: keep the *old* path.\n> It still works.\n\n### Result\n\nAll good.\n`],
    ['long table', `Figures:\n\n| n | code | link | note |\n|--:|---|:-:|---|\n${mixedRows(600)}\nlast line\n\nAfter the table.\n`, [1, 97]],
    ['table past its bound of rows', `|h\n|-\n${tinyRows(1030)}\nAfter.\n`, [1, 97]],
    ['results table', `Results:\n\n| case | time | verdict |\n|---|---:|:---:|\n${tableRows(40)}\n\nThe slow ones are marked.\n`],
    ['mixed answer', `# Summary\n\nThe change touches **three** files:\n\n1. \`src/a.ts\`: the parser\n2. \`src/b.ts\`: the view\n3. \`src/c.ts\`: the tests\n\n\`\`\`ts\nexport function a(): number {\n  return 1;\n}\n\`\`\`\n\n| file | lines |\n|---|--:|\n| a.ts | 10 |\n| b.ts | 20 |\n\n> Tip: run \`make test\` first.\n\n---\n\nQuestions? Ask #support.\n`],
  ].map(([name, text, sizes]) => ({ name, text, sizes }));
})();
