// The answers and events the settings, memory and Feishu dialogs read, as
// the samples in contract/shapes.json show them. Secrets never come back:
// a `<key>_set` flag says whether one is stored.

export interface SettingsAnswer {
  compaction: { enabled: boolean };
}

export interface ProxyAnswer {
  enabled: boolean;
  type: string;
  host: string;
  port: number;
  username: string | null;
  password: null;
  password_set: boolean;
}

export interface ProxyConfig {
  enabled: boolean;
  type: string;
  host: string;
  port: number;
  username: string | null;
  password: string | null;
}

export interface FeishuConfigAnswer {
  enabled: boolean;
  app_id: string | null;
  app_secret_set: boolean;
  domain: string;
  allowed_senders: string[];
}

export interface FeishuStatus {
  connected: boolean;
  bot_name: string | null;
  bot_open_id: string | null;
  error: string | null;
}

export interface FeishuMessage {
  message_id: string;
  chat_id: string;
  sender_id: string;
  sender_name: string | null;
  content: string;
  chat_type: string;
  timestamp: number;
}

export interface MemoryHit {
  path: string;
  snippet: string;
  score: number;
  from_line: number;
  to_line: number;
}
