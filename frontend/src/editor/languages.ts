// Syntax colouring by the program's language identifiers. Each language is
// its own chunk, fetched the first time a file of it is shown; an identifier
// without an entry (plaintext, or one the program adds later) is plain text.
import type { Extension } from '@codemirror/state';
import { StreamLanguage, type StreamParser } from '@codemirror/language';

type Loader = () => Promise<Extension>;

const legacy = <T>(load: () => Promise<T>, pick: (module: T) => StreamParser<unknown>): Loader =>
  () => load().then((module) => StreamLanguage.define(pick(module)));

const LOADERS: Record<string, Loader> = {
  typescript: () => import('@codemirror/lang-javascript').then((m) => m.javascript({ typescript: true })),
  typescriptreact: () => import('@codemirror/lang-javascript').then((m) => m.javascript({ typescript: true, jsx: true })),
  javascript: () => import('@codemirror/lang-javascript').then((m) => m.javascript()),
  javascriptreact: () => import('@codemirror/lang-javascript').then((m) => m.javascript({ jsx: true })),
  python: () => import('@codemirror/lang-python').then((m) => m.python()),
  rust: () => import('@codemirror/lang-rust').then((m) => m.rust()),
  go: () => import('@codemirror/lang-go').then((m) => m.go()),
  java: () => import('@codemirror/lang-java').then((m) => m.java()),
  c: () => import('@codemirror/lang-cpp').then((m) => m.cpp()),
  cpp: () => import('@codemirror/lang-cpp').then((m) => m.cpp()),
  csharp: legacy(() => import('@codemirror/legacy-modes/mode/clike'), (m) => m.csharp),
  ruby: legacy(() => import('@codemirror/legacy-modes/mode/ruby'), (m) => m.ruby),
  php: () => import('@codemirror/lang-php').then((m) => m.php()),
  swift: legacy(() => import('@codemirror/legacy-modes/mode/swift'), (m) => m.swift),
  kotlin: legacy(() => import('@codemirror/legacy-modes/mode/clike'), (m) => m.kotlin),
  scala: legacy(() => import('@codemirror/legacy-modes/mode/clike'), (m) => m.scala),
  html: () => import('@codemirror/lang-html').then((m) => m.html()),
  svelte: () => import('@codemirror/lang-html').then((m) => m.html()),
  astro: () => import('@codemirror/lang-html').then((m) => m.html()),
  vue: () => import('@codemirror/lang-vue').then((m) => m.vue()),
  css: () => import('@codemirror/lang-css').then((m) => m.css()),
  scss: () => import('@codemirror/lang-sass').then((m) => m.sass()),
  less: () => import('@codemirror/lang-less').then((m) => m.less()),
  json: () => import('@codemirror/lang-json').then((m) => m.json()),
  yaml: () => import('@codemirror/lang-yaml').then((m) => m.yaml()),
  xml: () => import('@codemirror/lang-xml').then((m) => m.xml()),
  markdown: () => import('@codemirror/lang-markdown').then((m) => m.markdown()),
  sql: () => import('@codemirror/lang-sql').then((m) => m.sql()),
  shell: legacy(() => import('@codemirror/legacy-modes/mode/shell'), (m) => m.shell),
  bash: legacy(() => import('@codemirror/legacy-modes/mode/shell'), (m) => m.shell),
  toml: legacy(() => import('@codemirror/legacy-modes/mode/toml'), (m) => m.toml),
  dockerfile: legacy(() => import('@codemirror/legacy-modes/mode/dockerfile'), (m) => m.dockerFile),
};

const loaded = new Map<string, Promise<Extension>>();

// The language's extension, or an empty one for plain text; a chunk that
// fails to load leaves the file plain (the text itself is never at stake).
export function loadLanguage(id: string): Promise<Extension> {
  const loader = LOADERS[id];
  if (!loader) return Promise.resolve([]);
  let pending = loaded.get(id);
  if (!pending) {
    pending = loader().catch((error: unknown) => {
      console.warn(`language ${id} could not be loaded:`, error);
      loaded.delete(id);
      return [];
    });
    loaded.set(id, pending);
  }
  return pending;
}

// The program's extension table, for a file saved under a new name.
const EXTENSIONS: Record<string, string> = {
  ts: 'typescript', mts: 'typescript', cts: 'typescript', tsx: 'typescriptreact',
  js: 'javascript', mjs: 'javascript', cjs: 'javascript', jsx: 'javascriptreact',
  py: 'python', rs: 'rust', go: 'go', java: 'java', c: 'c', h: 'c',
  cpp: 'cpp', cc: 'cpp', cxx: 'cpp', hpp: 'cpp', hxx: 'cpp', cs: 'csharp', rb: 'ruby', php: 'php',
  swift: 'swift', kt: 'kotlin', kts: 'kotlin', scala: 'scala', sc: 'scala', html: 'html', htm: 'html',
  css: 'css', scss: 'scss', sass: 'scss', less: 'less', json: 'json', yaml: 'yaml', yml: 'yaml',
  xml: 'xml', md: 'markdown', markdown: 'markdown', sql: 'sql', sh: 'shell', bash: 'bash',
  toml: 'toml', dockerfile: 'dockerfile', vue: 'vue', svelte: 'svelte', astro: 'astro',
};

export function baseName(path: string): string {
  const parts = path.split(/[\\/]/).filter((part) => part !== '');
  return parts[parts.length - 1] ?? path;
}

export function languageForPath(path: string): string {
  const name = baseName(path);
  const dot = name.lastIndexOf('.');
  if (dot <= 0) return 'plaintext';
  return EXTENSIONS[name.slice(dot + 1).toLowerCase()] ?? 'plaintext';
}
