// New skill: a name and where it lives (this project unless the user picks
// all projects). The skill's folder is named from the name; a name with
// nothing usable for a folder is refused here, or its file would land in the
// skills folder itself and block the next such name.
import { errorText, invoke } from '../bridge';
import { h } from '../dom';
import { openTab } from '../editor/editor_panel';
import { field, submitForm } from '../form_fields';
import { openDialog } from '../overlay';
import { t } from '../texts';
import { skillFileName, skillTemplate } from './skill_files';

let forms = 0;

export function openNewSkillDialog(created: (path: string) => void): void {
  const dialog = openDialog('skill_new');
  const formId = `new-skill-form-${++forms}`;
  const name = field('skill_name', h('input', { type: 'text', id: 'skill-name', autocomplete: 'off', required: true }));
  const location = field(
    'skill_location',
    h('select', { id: 'skill-location' },
      h('option', { value: 'project', selected: true }, t('skill_location_project')),
      h('option', { value: 'user' }, t('skill_location_user'))),
  );
  const folder = h('p', { class: 'field-help line-kept', id: 'skill-folder', 'aria-live': 'polite' });
  const form = h('form', { id: formId, class: 'dialog-form', novalidate: true }, name.wrap, folder, location.wrap);
  const failure = h('p', { class: 'form-error', role: 'alert', hidden: true });
  const create = h('button', { type: 'submit', class: 'button primary', form: formId }, t('skill_create'));
  dialog.body.append(form, failure);
  dialog.actions.append(h('button', { type: 'button', class: 'button', onclick: () => dialog.close() }, t('cancel')), create);

  const showFolder = () => {
    const fileName = skillFileName(name.input.value.trim());
    folder.textContent = fileName === '' ? '' : t('skill_folder', fileName);
  };
  name.input.addEventListener('input', () => {
    name.setError('');
    showFolder();
  });

  let busy = false;
  submitForm(form, async () => {
    if (busy) return;
    const given = name.input.value.trim();
    const fileName = skillFileName(given);
    if (given === '') return refuse(t('skill_name_empty'));
    if (fileName === '') return refuse(t('skill_name_no_letters'));
    const template = skillTemplate(given);
    busy = true;
    create.disabled = true;
    failure.hidden = true;
    try {
      const path = await invoke<string>('create_skill', { name: given, location: location.input.value, template, fileName });
      dialog.close();
      created(path);
      openTab({ path, name: 'SKILL.md', content: template, language: 'markdown' });
    } catch (error) {
      failure.textContent = t('skill_create_failed', errorText(error));
      failure.hidden = false;
    } finally {
      busy = false;
      create.disabled = false;
    }
  });

  function refuse(text: string): void {
    name.setError(text);
    name.input.focus();
  }
}
