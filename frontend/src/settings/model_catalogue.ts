// The model catalogue as the page lists it: every model of every provider,
// read afresh from the program, and put into the store for the status line.
import { invoke } from '../bridge';
import type { ModelEntry, ModelsConfig } from '../contract/records';
import type { Store } from '../store';

export async function fetchModels(): Promise<ModelEntry[]> {
  const config = await invoke<ModelsConfig>('get_models_config');
  const models: ModelEntry[] = [];
  for (const [provider, entry] of Object.entries(config.providers ?? {})) {
    for (const model of entry.models ?? []) models.push({ ...model, provider });
  }
  return models;
}

// Reloads the list; a failure leaves the store as it was and is thrown.
export async function reloadModels(store: Store): Promise<ModelEntry[]> {
  const models = await fetchModels();
  store.set({ models });
  return models;
}
