// The skills tab: the skills the program found, each with its source and
// flags; the selected one's details (its instructions rendered through the
// chat's sanitizer, everything else as text) and a Run that sends it to the
// chat with an optional request. Skills are written by the user and the
// model alike, so nothing in them is trusted.
import { errorText, invoke } from '../bridge';
import type { SkillInfo } from '../contract/records';
import { clear, h } from '../dom';
import { field } from '../form_fields';
import { ListBox } from '../list_box';
import { renderMarkdown } from '../markdown';
import type { WorkPanel } from '../panels';
import type { Store } from '../store';
import { t, translateTree, tx, txLabel } from '../texts';
import { openNewSkillDialog } from './new_skill_dialog';
import '../styles/skills_tasks.css';

export class SkillsPanel implements WorkPanel {
  private skills: SkillInfo[] = [];
  private state = h('p', { class: 'panel-state', role: 'status' });
  private details = h('section', { class: 'skill-details', 'aria-labelledby': 'skill-details-title' });
  private list = new ListBox<SkillInfo>({
    id: 'skill-list',
    label: 'skills_list',
    key: (skill) => skill.filePath,
    row: (skill) => this.row(skill),
    rowClass: 'list-row',
    selected: (skill) => this.showDetails(skill),
    open: () => this.focusRun(),
  });
  private request: HTMLTextAreaElement | null = null;
  private running = new Set<string>();
  private drafts = new Map<string, string>();
  private failures = new Map<string, string>();

  constructor(private readonly store: Store) {}

  mount(container: HTMLElement): void {
    const create = tx(h('button', { type: 'button', class: 'button', id: 'skill-new', onclick: () => this.create() }), 'skill_new');
    const refresh = txLabel(h('button', { type: 'button', class: 'icon-button', id: 'skills-refresh', onclick: () => void this.load() }, '⟳'), 'skills_refresh');
    const toolbar = h('div', { class: 'panel-toolbar', role: 'toolbar', 'data-t-label': 'skills_toolbar', 'aria-label': t('skills_toolbar') }, create, refresh);
    const side = h('div', { class: 'skill-side' }, this.state, this.list.element);
    container.append(h('div', { class: 'skills-panel' }, toolbar, h('div', { class: 'split-body' }, side, this.details)));
    // Parts built before the language was known follow it from here on.
    translateTree(container);
    this.store.subscribe((_, changed) => {
      if (changed.has('language')) this.redraw();
    });
    this.showDetails(null);
  }

  shown(): void {
    void this.load();
  }

  async load(): Promise<void> {
    if (this.skills.length === 0) this.setState(t('skills_loading'));
    try {
      this.skills = await invoke<SkillInfo[]>('get_skills');
      this.setState(this.skills.length === 0 ? t('skills_empty') : '');
      this.list.show(this.skills);
    } catch (error) {
      this.setState(t('skills_failed', errorText(error)), true);
    }
  }

  private setState(text: string, error = false): void {
    this.state.textContent = text;
    this.state.hidden = text === '';
    this.state.className = error ? 'panel-state error' : 'panel-state';
  }

  private redraw(): void {
    this.list.show(this.skills);
  }

  private row(skill: SkillInfo): (Node | string)[] {
    const flags = [
      h('span', { class: 'badge' }, skill.source === 'user' ? t('skill_source_user') : t('skill_source_project')),
      skill.autoInject ? h('span', { class: 'badge' }, t('skill_auto_inject')) : null,
      skill.disableModelInvocation ? h('span', { class: 'badge' }, t('skill_no_model')) : null,
    ].filter((flag): flag is HTMLSpanElement => flag !== null);
    return [h('span', { class: 'row-title' }, skill.name), h('span', { class: 'row-flags' }, ...flags), h('span', { class: 'row-meta' }, skill.description)];
  }

  private showDetails(skill: SkillInfo | null): void {
    clear(this.details);
    this.request = null;
    if (!skill) {
      this.details.append(h('h2', { id: 'skill-details-title', class: 'visually-hidden' }, t('skill_content')), h('p', { class: 'muted' }, t('skill_pick')));
      return;
    }
    const facts = h(
      'dl',
      { class: 'facts' },
      h('dt', {}, t('skill_path')),
      h('dd', {}, h('code', { class: 'path' }, skill.filePath)),
      skill.readWhen.length > 0 ? h('dt', {}, t('skill_read_when')) : null,
      skill.readWhen.length > 0 ? h('dd', {}, h('ul', {}, ...skill.readWhen.map((when) => h('li', {}, when)))) : null,
    );
    const content = h('div', { class: 'markdown skill-content' });
    content.append(renderMarkdown(skill.content));
    this.details.append(
      h('h2', { id: 'skill-details-title', tabindex: -1 }, skill.name),
      h('p', {}, skill.description),
      facts,
      this.runForm(skill),
      h('h3', {}, t('skill_content')),
      content,
    );
  }

  // Requests typed per skill stay until they are sent, also across a reload
  // or a change of the selected skill.
  private runForm(skill: SkillInfo): HTMLElement {
    const input = h('textarea', { rows: 2, placeholder: t('skill_request_placeholder'), id: 'skill-request' });
    input.value = this.drafts.get(skill.name) ?? '';
    input.addEventListener('input', () => this.drafts.set(skill.name, input.value));
    const request = field('skill_request', input);
    const busy = this.running.has(skill.name);
    const run = h('button', { type: 'submit', class: 'button primary', id: 'skill-run', disabled: skill.autoInject || busy }, busy ? t('skill_running') : t('skill_run'));
    const form = h('form', { class: 'skill-run' }, request.wrap, run);
    if (skill.autoInject) {
      input.disabled = true;
      request.setError(t('skill_auto_inject_no_run'));
    } else {
      request.setError(this.failures.get(skill.name) ?? '');
      this.request = input;
    }
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      void this.run(skill);
    });
    input.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
        event.preventDefault();
        form.requestSubmit();
      }
    });
    return form;
  }

  private focusRun(): void {
    const target = this.request ?? this.details.querySelector<HTMLElement>('#skill-details-title');
    target?.focus();
  }

  // The chat shows the run; the call answers when the run is over.
  private async run(skill: SkillInfo): Promise<void> {
    if (skill.autoInject || this.running.has(skill.name)) return;
    const request = this.drafts.get(skill.name) ?? '';
    this.failures.delete(skill.name);
    this.running.add(skill.name);
    this.showDetails(this.list.selected());
    try {
      await invoke('execute_skill', { skillName: skill.name, args: request === '' ? null : request });
      if (this.drafts.get(skill.name) === request) this.drafts.delete(skill.name);
    } catch (error) {
      this.failures.set(skill.name, t('skill_run_failed', errorText(error)));
    }
    this.running.delete(skill.name);
    const focused = document.activeElement === this.details.querySelector('#skill-run') || document.activeElement === document.body;
    this.showDetails(this.list.selected());
    if (focused) this.request?.focus();
  }

  private create(): void {
    openNewSkillDialog((path) => {
      void this.load().then(() => this.list.selectKey(path));
    });
  }
}
