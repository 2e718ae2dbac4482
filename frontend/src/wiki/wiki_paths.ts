// The wiki's page paths as the panel forms them: relative to the wiki root,
// parts joined by "/", a page with its ".md". The program answers full
// paths; these turn them back, and form what the panel sends.

// A full path from the program (a hit, a backlink, a block, the daily note)
// as the page path the wiki commands take: the root's text removed, every
// backslash a "/", one leading "/" dropped.
export function pagePathOf(root: string, full: string): string {
  const inside = root !== '' && full.startsWith(root) ? full.slice(root.length) : full;
  return inside.replace(/\\/g, '/').replace(/^\//, '');
}

// `name` inside `folder`; no separator leads (inside the root, the empty
// folder), which the commands would take for an absolute path.
export function childPath(folder: string, name: string): string {
  return `${folder}/${name}`.replace(/^[\\/]+/, '');
}

export function pageFile(folder: string, name: string): string {
  return childPath(folder, `${name}.md`);
}

// The folder holding `path`, or the root.
export function parentFolder(path: string): string {
  const at = path.lastIndexOf('/');
  return at < 0 ? '' : path.slice(0, at);
}

// The page's name as a title: its file name without ".md".
export function pageTitle(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1).replace(/\.md$/, '');
}

// Where a [[link]] may point, tried in this order.
export const LINK_FOLDERS = ['', 'pages', 'concepts', 'sources', 'daily'];

export function linkCandidates(name: string): string[] {
  return LINK_FOLDERS.map((folder) => pageFile(folder, name));
}

// Why a typed page name or folder cannot be used, or null.
export type NameProblem = 'wiki_name_empty' | 'wiki_name_dotdot';

export function nameProblem(name: string, folder = ''): NameProblem | null {
  if (name.trim() === '') return 'wiki_name_empty';
  const parts = `${folder}/${name}`.split(/[\\/]/);
  return parts.includes('..') ? 'wiki_name_dotdot' : null;
}

// A new page's text when none was typed.
export function newPageText(name: string): string {
  return `# ${name}\n\n`;
}

// Today's note, named by the local date as the program names the file.
export function localDate(now: Date): string {
  const two = (n: number) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
}

export function dailyNoteText(now: Date): string {
  return `# Daily Note: ${localDate(now)}\n\n## Today\n\n- \n\n## Tomorrow\n\n- \n`;
}
