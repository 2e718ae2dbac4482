// The shapes of what the program sends: command answers and event payloads,
// as the samples in shapes.json show them.

export interface ContextStats {
  current_tokens: number;
  max_tokens: number;
  percentage: number | null;
}

export interface AgentStatus {
  provider: string | null;
  model: string | null;
  api_type: string | null;
  tool_mode: string;
  is_streaming: boolean;
  current_operation: string;
  status: string;
  context_stats: ContextStats | null;
  debug_info: string;
}

export interface ModelConfig {
  id: string;
  name: string;
  base_url: string;
  api_key_env: string;
  api_type: string;
  reasoning: boolean;
  vision: boolean;
  context_window: number;
  max_tokens: number;
}

export interface ModelsConfig {
  providers: Record<string, { user_agent: string | null; models: ModelConfig[] }>;
}

// A model as the page lists it: the catalogue entry with its provider.
export interface ModelEntry extends ModelConfig {
  provider: string;
}

export interface SessionListItem {
  id: string;
  name: string;
  path: string | null;
  created: string;
  modified: string;
  message_count: number;
  first_message: string;
}

export interface SessionTreeNode {
  id: string;
  parent_id: string | null;
  entry_type: 'user' | 'assistant' | 'tool_result' | 'message' | 'compaction' | 'branch' | 'other';
  preview: string;
  timestamp: string;
  children: string[];
}

export interface SessionTree {
  root_id: string;
  current_leaf_id: string | null;
  nodes: SessionTreeNode[];
}

export interface NavigateWithSummaryAnswer {
  navigated_to: string;
  summary: string | null;
  summary_generated: boolean;
}

export interface UiMessage {
  id: string;
  type: 'user' | 'assistant' | 'tool_call' | 'tool_result' | 'system';
  content: string;
  timestamp: string;
  tool_call_id: string | null;
  tool_name: string | null;
  tool_args: unknown;
  tool_result: unknown;
  is_error: boolean | null;
  // True on the first row of an answer the user stopped.
  stopped?: boolean;
}

export interface SkillInfo {
  name: string;
  description: string;
  filePath: string;
  source: string;
  content: string;
  autoInject: boolean;
  readWhen: string[];
  disableModelInvocation: boolean;
}

export interface ImageInput {
  data: string;
  mime_type: string;
}

// Event payloads.
export interface MessageUpdate { content: string }
export interface ToolCallStart { toolCallId: string; toolName: string }
export interface ToolCallChunk { toolCallId: string; chunk: string }
export interface ToolCallEnd { toolCallId: string; args: unknown; isError: boolean }
export interface ToolExecutionStart { toolCallId: string; toolName: string; args: unknown }
export interface ToolResult { toolCallId: string; toolName: string; result: unknown; isError: boolean }
// `unsent`: the window's queued texts the stop dropped, oldest first.
export interface StreamingStopped { reason: string; unsent: string[] }
export interface MessageQueued { queue_length: number; message: string }
export interface QueueProcess { source: string; content: string; queue_remaining: number }
// A window shortcut pressed while the browser panel's page had the keyboard.
export interface WindowKey { key: string; code: string; ctrl: boolean; shift: boolean }
export interface CompactionFigures {
  entries_removed: number;
  tokens_saved: number;
  tokens_before: number;
  tokens_after: number;
}

// One interactive element of the browser page, as browser_snapshot lists it.
export interface ElementInfo {
  ref: string;
  tag: string;
  type: string | null;
  name: string | null;
  value?: string;
  url?: string;
  text: string | null;
}

// A file open in an editor tab changed on disk: its new text, or that it is gone.
export interface EditorFileChanged { path: string; content: string; deleted: boolean }
// The browser panel's view shows a new address (a link, a redirect, a step in history).
export interface BrowserUrlChanged { url: string }

// The file open_file_dialog picked.
export interface OpenedFile {
  path: string;
  content: string;
  language: string;
}
