// What the new-skill dialog sends and what a skill run says to the model.

// The skill's folder name: lower case, each run of white space a "-", and
// nothing but a to z, 0 to 9 and "-". It can come out empty (a name written
// only in other scripts); the dialog refuses such a name.
export function skillFileName(name: string): string {
  return name.toLowerCase().replace(/\s+/g, '-').replace(/[^a-z0-9-]/g, '');
}

const SKELETON = [
  '---',
  'name: My Skill',
  'description: A description of what this skill does',
  'disable-model-invocation: false',
  '---',
  '',
  '# My Skill',
  '',
  'Write your skill instructions here.',
  '',
  '## Example Usage',
  '',
  'Show examples of how to use this skill.',
];

export function skillTemplate(name: string): string {
  return SKELETON.map((line) => `${line}\n`).join('').split('My Skill').join(name);
}

// The same text the program builds when a skill is run by hand.
export function skillMessage(content: string, request: string): string {
  return request === '' ? content : `${content}\n\nUser request: ${request}`;
}
