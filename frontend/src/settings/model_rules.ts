// What the model editor sends: the arguments of add_custom_model and
// update_model made from its fields, and the checks on them. Empty number
// fields take the catalogue's usual sizes and an empty name the model id.
import type { TextKey } from '../texts';

export const DEFAULT_CONTEXT_WINDOW = 128000;
export const DEFAULT_MAX_TOKENS = 4096;
const MAX_COUNT = 4294967295;

// The API kinds the program tells apart; any other text is taken as chat completions.
export const API_TYPES = ['openai-completions', 'anthropic-messages', 'anthropic-compat-messages', 'deepseek', 'qwen', 'minimax'];

export interface ModelFields {
  provider: string;
  modelId: string;
  modelName: string;
  apiKeyEnv: string;
  baseUrl: string;
  apiType: string;
  contextWindow: string;
  maxTokens: string;
}

// The same keys, the sizes as numbers.
export type ModelArgs = Omit<ModelFields, 'contextWindow' | 'maxTokens'> & { contextWindow: number; maxTokens: number };

export type FieldProblems = Partial<Record<keyof ModelFields, TextKey>>;

function count(text: string, fallback: number): number | null {
  const trimmed = text.trim();
  if (trimmed === '') return fallback;
  if (!/^\d+$/.test(trimmed)) return null;
  const value = Number(trimmed);
  return value <= MAX_COUNT ? value : null;
}

function isLoopback(host: string): boolean {
  const bare = host.replace(/^\[|\]$/g, '').toLowerCase();
  return bare === 'localhost' || bare.endsWith('.localhost') || bare === '::1' || /^127(\.\d{1,3}){3}$/.test(bare);
}

// Refused unless http or https; plain http off this computer carries the key in clear.
export function baseUrlCheck(text: string): { refused: boolean; clearText: boolean } {
  let url: URL;
  try {
    url = new URL(text.trim());
  } catch {
    return { refused: true, clearText: false };
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return { refused: true, clearText: false };
  return { refused: false, clearText: url.protocol === 'http:' && !isLoopback(url.hostname) };
}

export function modelArgs(fields: ModelFields): { args: ModelArgs | null; problems: FieldProblems } {
  const problems: FieldProblems = {};
  for (const key of ['provider', 'modelId', 'baseUrl'] as const) {
    if (fields[key].trim() === '') problems[key] = 'field_required';
  }
  if (!problems.baseUrl && baseUrlCheck(fields.baseUrl).refused) problems.baseUrl = 'url_scheme_refused';
  const contextWindow = count(fields.contextWindow, DEFAULT_CONTEXT_WINDOW);
  const maxTokens = count(fields.maxTokens, DEFAULT_MAX_TOKENS);
  if (contextWindow === null) problems.contextWindow = 'field_whole_number';
  if (maxTokens === null) problems.maxTokens = 'field_whole_number';
  if (Object.keys(problems).length > 0 || contextWindow === null || maxTokens === null) return { args: null, problems };
  const modelId = fields.modelId.trim();
  return {
    args: {
      provider: fields.provider.trim(),
      modelId,
      modelName: fields.modelName.trim() || modelId,
      apiKeyEnv: fields.apiKeyEnv.trim(),
      baseUrl: fields.baseUrl.trim(),
      apiType: fields.apiType,
      contextWindow,
      maxTokens,
    },
    problems,
  };
}
