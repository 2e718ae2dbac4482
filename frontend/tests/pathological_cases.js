// Markdown that drives parsers into time that grows faster than the text, or
// into deep recursion: CommonMark's table of pathological inputs, runs of
// delimiters and unclosed constructs, each about `n` characters long. One
// expression, read by the front-end tests and by bench_frontend_render.
// `letters` is how many letters and digits a reader sees, where that is not
// all of them (reference definitions are not shown).
((n) => {
  const times = (text, count) => text.repeat(Math.max(1, Math.floor(count)));
  const lines = (count, line) => Array.from({ length: count }, (_, i) => line(i)).join('');
  return [
    { name: 'plain text', text: times('word ', n / 5) },
    { name: 'nested strong emphasis', text: times('*a **a ', n / 14) + 'b' + times(' a** a*', n / 14) },
    { name: 'emphasis closers without openers', text: times('a_ ', n / 3) },
    { name: 'emphasis openers without closers', text: times('_a ', n / 3) },
    { name: 'triple emphasis openers without closers', text: times('a***', n / 4) },
    { name: 'link closers without openers', text: times('a]', n / 2) },
    { name: 'link openers without closers', text: times('[a', n / 2) },
    { name: 'mismatched openers and closers', text: times('*a_ ', n / 4) },
    { name: 'openers and closers multiple of 3', text: 'a**b' + times('c* ', n / 3) },
    { name: 'link openers and emphasis closers', text: times('[ a_', n / 4) },
    { name: 'bracket and parenthesis', text: times('[ (](', n / 5) },
    { name: 'images in brackets', text: times('![[]()', n / 6) },
    { name: 'nested brackets', text: times('[', n / 2) + 'a' + times(']', n / 2) },
    { name: 'nested inlines', text: times('*', n / 2) + 'a' + times('*', n / 2) },
    { name: 'deep block quotes', text: times('>', n) + 'a' },
    { name: 'deep spaced block quotes', text: times('> ', n / 2) + 'a' },
    { name: 'deep lists', text: lines(Math.floor(Math.sqrt(n)), (i) => '  '.repeat(i) + '* a\n') },
    { name: 'backtick runs', text: lines(Math.floor(Math.sqrt(2 * n)), (i) => 'e' + '`'.repeat(i + 1)) },
    { name: 'unclosed links with brackets', text: times('[a](<b', n / 6) },
    { name: 'unclosed links', text: times('[a](b', n / 5) },
    { name: 'unclosed comments', text: '</' + times('<!--', n / 4) },
    { name: 'unclosed processing instructions', text: times('a <?', n / 4) },
    { name: 'unclosed declarations', text: times('a <!A ', n / 6) },
    { name: 'unclosed CDATA', text: times('a <![CDATA[', n / 11) },
    { name: 'many references', text: lines(Math.floor(n / 12), (i) => `[${i}]: u\n`) + times('[0] ', 200), letters: 200 },
    { name: 'long table', text: '| a | b |\n|---|---|\n' + times('| x | y |\n', n / 10) },
    { name: 'wide table', text: '|' + times(' a |', n / 8) + '\n|' + times('---|', n / 8) + '\n' },
    { name: 'unclosed entities', text: times('&#x', n / 3) },
    { name: 'unclosed autolinks', text: times('<', n) },
    { name: 'escaped backticks', text: times('\\``', n / 3) },
    { name: 'backticks and escapes', text: times('``\\', n / 3) },
    { name: 'nested strikethrough', text: times('~~a ', n / 8) + 'b' + times(' a~~', n / 8) },
    { name: 'run of 40,000 *', text: 'a' + '*'.repeat(40000) },
    { name: 'run of 80,000 *', text: 'a' + '*'.repeat(80000) },
    { name: 'run of 40,000 _', text: 'a' + '_'.repeat(40000) },
    { name: 'run of 80,000 _', text: 'a' + '_'.repeat(80000) },
    { name: 'line of 40,001 *', text: '*'.repeat(40001) },
  ];
})
