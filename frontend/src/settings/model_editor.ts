// The model editor: adds a model to the catalogue or edits one. After an
// edit of the model in use it selects that model again, so that the agent
// takes the edit. A failed call keeps the dialog and everything typed.
import { errorText, invoke } from '../bridge';
import type { ModelEntry } from '../contract/records';
import { openDialog } from '../overlay';
import { t, tx } from '../texts';
import { type Field, field, onCtrlS, select, statusLine, textInput } from './form';
import { API_TYPES, baseUrlCheck, DEFAULT_CONTEXT_WINDOW, DEFAULT_MAX_TOKENS, type ModelFields, modelArgs } from './model_rules';

export interface EditorContext {
  // The model in use, as the status reports it.
  current(): { provider: string | null; model: string | null };
  saved(): Promise<void>;
}

export function openModelEditor(editing: ModelEntry | null, context: EditorContext): void {
  const dialog = openDialog(editing ? 'model_editor_edit' : 'model_editor_add');
  const form = document.createElement('form');
  form.className = 'settings-form';
  form.noValidate = true;
  const apiTypes = API_TYPES.includes(editing?.api_type ?? API_TYPES[0]) ? API_TYPES : [editing!.api_type, ...API_TYPES];
  const fields: Record<keyof ModelFields, Field<HTMLInputElement | HTMLSelectElement>> = {
    provider: field('model_provider', textInput({ readonly: editing !== null }), 'model-provider'),
    modelId: field('model_id', textInput({ readonly: editing !== null }), 'model-id'),
    modelName: field('model_name', textInput({ placeholder: t('model_name_hint') }), 'model-name'),
    apiKeyEnv: field('model_api_key_env', textInput({ placeholder: 'OPENAI_API_KEY' }), 'model-api-key-env'),
    baseUrl: field('model_base_url', textInput({ placeholder: 'https://api.example.com/v1', inputmode: 'url' }), 'model-base-url'),
    apiType: field('model_api_type', select(apiTypes.map((kind) => [kind, null, kind])), 'model-api-type'),
    contextWindow: field('model_context_window', textInput({ inputmode: 'numeric', placeholder: t('number_hint', DEFAULT_CONTEXT_WINDOW) }), 'model-context-window'),
    maxTokens: field('model_max_tokens', textInput({ inputmode: 'numeric', placeholder: t('number_hint', DEFAULT_MAX_TOKENS) }), 'model-max-tokens'),
  };
  if (editing) {
    fields.provider.input.value = editing.provider;
    fields.modelId.input.value = editing.id;
    fields.modelName.input.value = editing.name;
    fields.apiKeyEnv.input.value = editing.api_key_env;
    fields.baseUrl.input.value = editing.base_url;
    fields.apiType.input.value = editing.api_type;
    fields.contextWindow.input.value = String(editing.context_window);
    fields.maxTokens.input.value = String(editing.max_tokens);
  }
  const problem = statusLine();
  form.append(...Object.values(fields).map((f) => f.row), problem.element);
  dialog.body.append(form);
  const save = tx(document.createElement('button'), 'save');
  save.type = 'submit';
  save.className = 'button primary';
  save.setAttribute('form', 'model-form');
  form.id = 'model-form';
  const cancel = tx(document.createElement('button'), 'cancel');
  cancel.type = 'button';
  cancel.className = 'button';
  cancel.addEventListener('click', () => dialog.close());
  dialog.actions.append(cancel, save);

  // The warning follows the field as it is typed; it does not stop a save.
  const warnUrl = () => {
    const value = fields.baseUrl.input.value;
    fields.baseUrl.setNote(value.trim() && baseUrlCheck(value).clearText ? t('url_clear_warning') : null, 'warn');
  };
  fields.baseUrl.input.addEventListener('input', warnUrl);
  warnUrl();

  const values = (): ModelFields => {
    const out = {} as ModelFields;
    for (const key of Object.keys(fields) as (keyof ModelFields)[]) out[key] = fields[key].input.value;
    return out;
  };
  let saving = false;
  const submit = async () => {
    if (saving) return;
    const { args, problems } = modelArgs(values());
    for (const key of Object.keys(fields) as (keyof ModelFields)[]) {
      const problemKey = problems[key];
      fields[key].setError(problemKey ? t(problemKey) : null);
    }
    if (!args) {
      const first = (Object.keys(fields) as (keyof ModelFields)[]).find((key) => problems[key]);
      if (first) fields[first].input.focus();
      return;
    }
    if (editing) {
      // The catalogue's own keys name the model, whatever their blanks.
      args.provider = editing.provider;
      args.modelId = editing.id;
    }
    saving = true;
    save.disabled = true;
    problem.show(null);
    try {
      await invoke(editing ? 'update_model' : 'add_custom_model', args);
      const { provider, model } = context.current();
      if (editing && provider === args.provider && model === args.modelId) {
        await invoke('set_model', { provider: args.provider, modelId: args.modelId });
      }
      dialog.close();
      await context.saved();
    } catch (error) {
      problem.show(errorText(error));
    } finally {
      saving = false;
      save.disabled = false;
    }
  };
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    void submit();
  });
  onCtrlS(dialog.element, () => void submit());
}
