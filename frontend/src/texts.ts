// The page's texts in both interface languages; zh must have every key of en.
// "{0}", "{1}" are filled by t()'s further arguments. Elements that carry a
// data-t, data-t-label, data-t-title or data-t-placeholder attribute are
// retranslated by translateTree() when the language changes.
import type { Language } from './preferences';
import { skillsTasksEn, skillsTasksZh } from './texts_skills_tasks';

const en = {
  app_name: 'DazeRuvuv',
  minimize: 'Minimize',
  maximize: 'Maximize',
  close_window: 'Close',
  menu: 'Menu',
  toggle_work_pane: 'Show or hide the work pane',
  split: 'Resize the work pane',
  work_tabs: 'Work panels',
  tab_browser: 'Browser',
  tab_terminal: 'Terminal',
  tab_editor: 'Editor',
  tab_wiki: 'Wiki',
  tab_skills: 'Skills',
  tab_tasks: 'Tasks',
  light: 'Light',
  dark: 'Dark',
  theme: 'Theme',
  language: 'Language',
  lang_en: 'English',
  lang_zh: '中文',
  close: 'Close',
  cancel: 'Cancel',
  ok: 'OK',

  // Start
  starting: 'Starting…',
  init_failed: 'The agent could not start: {0}',
  retry: 'Retry',

  // Chat
  conversation: 'Conversation',
  composer_label: 'Message',
  composer_placeholder: 'Message the agent (Enter sends, Shift+Enter breaks the line)',
  send: 'Send',
  stop: 'Stop',
  attach_image: 'Attach an image',
  remove_image: 'Remove image {0}',
  you: 'You',
  assistant: 'Assistant',
  thinking: 'Thinking',
  from_feishu: 'From Feishu',
  queued: 'Queued',
  queue_label: 'Queued messages',
  reply_stopped: 'Stopped by you',
  reply_ended_early: 'The reply ended early',
  reply_finished: 'Reply finished: {0}',
  send_failed: 'Not sent: {0}',
  compacted_divider: 'Context compacted: {0} entries removed, {1} tokens saved ({2} → {3})',
  memory_saved: 'Memory saved',
  context_compacted_row: 'Compacted context',
  branch_summary_row: 'Summary of the branch left',
  system_row: 'System',
  empty_chat: 'Start a conversation below.',
  image_bad_type: 'Images must be PNG, JPEG, GIF or WebP: {0}',
  image_too_large: 'Images must be at most 20 MB: {0}',
  image_no_vision: 'The current model does not accept images.',
  image_unreadable: 'The image could not be read: {0}',

  // Tool cards
  tool: 'Tool',
  tool_arguments: 'Arguments',
  tool_result: 'Result',
  tool_state_streaming: 'preparing',
  tool_state_called: 'called',
  tool_state_running: 'running',
  tool_state_done: 'done',
  tool_state_error: 'failed',
  show_all: 'Show all ({0} characters)',

  // Status line
  status_line: 'Status',
  model: 'Model',
  no_models: 'No models',
  mode: 'Mode',
  mode_plan: 'Plan',
  mode_build: 'Build',
  mode_switch: 'Switch to {0} mode',
  model_busy: 'The model cannot change while a reply streams.',
  context_usage: 'Context used',
  context_unknown: 'no session',
  identity: 'Identity',
  status_Ready: 'Ready',
  status_Active: 'Active',
  status_Stopped: 'Stopped',
  status_Error: 'Error',
  op_Idle: 'Idle',
  op_Streaming: 'Streaming',
  op_Processing: 'Processing',
  op_tool: 'Tool: {0}',
  streaming_now: 'Streaming',

  // Sessions
  sessions: 'Sessions',
  session_menu: 'Session',
  new_session: 'New session',
  new_session_options: 'New session with options…',
  open_session: 'Open session…',
  resume_session: 'Resume last session',
  session_tree: 'Session tree…',
  fork_session: 'Fork session',
  compact_session: 'Compact session',
  export_session: 'Export session',
  session_info: 'Session info…',
  quit: 'Quit',
  search_sessions: 'Search sessions',
  no_sessions: 'No stored sessions.',
  no_matches: 'No session matches.',
  messages_count: '{0} messages',
  modified_at: 'changed {0}',
  loading: 'Loading…',
  resuming: 'Resuming…',
  compacting: 'Compacting…',
  exporting: 'Exporting…',
  session_loaded: 'Session opened.',
  session_resumed: 'Last session resumed.',
  session_created: 'New session started.',
  forked: 'Forked. Later messages go to the new session: {0}',
  exported: 'Exported to {0}',
  busy_refused: 'Not while a reply streams.',
  tree_label: 'Entries of this session',
  tree_empty: 'This session has no entries yet.',
  go_here: 'Go here',
  go_here_summary: 'Go here with summary',
  fork_here: 'Fork here',
  only_user_nodes: 'Only your own messages can be picked.',
  navigated: 'Moved to the chosen message; your next message starts a new branch.',
  summary_made: 'The branch left was summarised.',
  current_leaf: 'current',
  entry_user: 'You',
  entry_assistant: 'Assistant',
  entry_tool_result: 'Tool result',
  entry_message: 'Message',
  entry_compaction: 'Compaction',
  entry_branch: 'Branch summary',
  entry_other: 'Entry',
  info_id: 'Id',
  info_name: 'Name',
  info_created: 'Created',
  info_path: 'Path',
  info_messages: 'Messages',
  tools: 'Tools',
  skills: 'Skills',
  load_memory: 'Load memory into the system prompt',
  no_skills: 'No skills.',
  skills_unavailable: 'Skills are not available: {0}',
  create: 'Create',
  error: 'Error: {0}',

  // Editor
  editor_files: 'Open files',
  editor_empty: 'No file is open. Open one, or ask the agent to open one.',
  editor_open: 'Open…',
  editor_save: 'Save',
  editor_save_as: 'Save As…',
  editor_close: 'Close file',
  editor_discard: 'Discard changes',
  editor_reload: 'Reload from disk',
  editor_keep: 'Keep mine',
  editor_changed_on_disk: '{0} has a newer text on disk.',
  editor_unsaved_title: 'Unsaved changes',
  editor_unsaved: '{0} has changes that are not saved.',
  editor_tab_modified: '{0}, modified',

  // Terminal
  terminal_banner: 'DazeRuvuv terminal',
  terminal_restart: 'Restart',
  terminal_screen_reader: 'Screen reader mode',
  terminal_init_error: 'Error initializing shell: ',
  terminal_restart_error: 'Error restarting shell: ',
  terminal_exited: 'Shell exited with code: ',
  terminal_error: 'Error: ',

  // Browser
  browser_toolbar: 'Browser',
  browser_back: 'Back',
  browser_forward: 'Forward',
  browser_address: 'Address',
  browser_address_placeholder: 'Type an address and press Enter',
  browser_scroll_up: 'Scroll up',
  browser_scroll_down: 'Scroll down',
  browser_snapshot: 'List the page’s elements',
  browser_elements: 'Page elements',
  browser_elements_toggle: 'Show or hide the element list',
  browser_elements_empty: 'Take a snapshot to list the page’s elements.',
  browser_not_started: 'The browser is not running.',
  browser_start: 'Start the browser',
  browser_not_url: 'That is not a web address: {0}',
  browser_scheme_refused: 'Only http and https addresses open here: {0}',
  ...skillsTasksEn,
} as const;

export type TextKey = keyof typeof en;

const zh: Record<TextKey, string> = {
  app_name: 'DazeRuvuv',
  minimize: '最小化',
  maximize: '最大化',
  close_window: '关闭',
  menu: '菜单',
  toggle_work_pane: '显示或隐藏工作区',
  split: '调整工作区大小',
  work_tabs: '工作面板',
  tab_browser: '浏览器',
  tab_terminal: '终端',
  tab_editor: '编辑器',
  tab_wiki: '知识库',
  tab_skills: '技能',
  tab_tasks: '任务',
  light: '浅色',
  dark: '深色',
  theme: '主题',
  language: '语言',
  lang_en: 'English',
  lang_zh: '中文',
  close: '关闭',
  cancel: '取消',
  ok: '确定',

  starting: '正在启动…',
  init_failed: '智能体无法启动：{0}',
  retry: '重试',

  conversation: '对话',
  composer_label: '消息',
  composer_placeholder: '给智能体发消息（Enter 发送，Shift+Enter 换行）',
  send: '发送',
  stop: '停止',
  attach_image: '附加图片',
  remove_image: '移除图片 {0}',
  you: '你',
  assistant: '助手',
  thinking: '思考',
  from_feishu: '来自飞书',
  queued: '排队中',
  queue_label: '排队的消息',
  reply_stopped: '已由你停止',
  reply_ended_early: '回复提前结束',
  reply_finished: '回复完成：{0}',
  send_failed: '未发送：{0}',
  compacted_divider: '上下文已压缩：移除 {0} 条，节省 {1} 个令牌（{2} → {3}）',
  memory_saved: '记忆已保存',
  context_compacted_row: '压缩后的上下文',
  branch_summary_row: '离开的分支的摘要',
  system_row: '系统',
  empty_chat: '在下方开始对话。',
  image_bad_type: '图片必须是 PNG、JPEG、GIF 或 WebP：{0}',
  image_too_large: '图片不能超过 20 MB：{0}',
  image_no_vision: '当前模型不接受图片。',
  image_unreadable: '无法读取图片：{0}',

  tool: '工具',
  tool_arguments: '参数',
  tool_result: '结果',
  tool_state_streaming: '准备中',
  tool_state_called: '已调用',
  tool_state_running: '运行中',
  tool_state_done: '完成',
  tool_state_error: '失败',
  show_all: '显示全部（{0} 个字符）',

  status_line: '状态',
  model: '模型',
  no_models: '没有模型',
  mode: '模式',
  mode_plan: '计划',
  mode_build: '构建',
  mode_switch: '切换到{0}模式',
  model_busy: '回复进行中时不能切换模型。',
  context_usage: '已用上下文',
  context_unknown: '没有会话',
  identity: '身份',
  status_Ready: '就绪',
  status_Active: '运行中',
  status_Stopped: '已停止',
  status_Error: '出错',
  op_Idle: '空闲',
  op_Streaming: '接收中',
  op_Processing: '处理中',
  op_tool: '工具：{0}',
  streaming_now: '接收中',

  sessions: '会话',
  session_menu: '会话',
  new_session: '新会话',
  new_session_options: '带选项的新会话…',
  open_session: '打开会话…',
  resume_session: '恢复上次会话',
  session_tree: '会话树…',
  fork_session: '分叉会话',
  compact_session: '压缩会话',
  export_session: '导出会话',
  session_info: '会话信息…',
  quit: '退出',
  search_sessions: '搜索会话',
  no_sessions: '没有保存的会话。',
  no_matches: '没有匹配的会话。',
  messages_count: '{0} 条消息',
  modified_at: '修改于 {0}',
  loading: '正在加载…',
  resuming: '正在恢复…',
  compacting: '正在压缩…',
  exporting: '正在导出…',
  session_loaded: '会话已打开。',
  session_resumed: '已恢复上次会话。',
  session_created: '已开始新会话。',
  forked: '已分叉。之后的消息进入新会话：{0}',
  exported: '已导出到 {0}',
  busy_refused: '回复进行中时不能这样做。',
  tree_label: '本会话的条目',
  tree_empty: '本会话还没有条目。',
  go_here: '回到这里',
  go_here_summary: '回到这里并生成摘要',
  fork_here: '从这里分叉',
  only_user_nodes: '只能选择你自己的消息。',
  navigated: '已回到所选消息；你的下一条消息将开始新分支。',
  summary_made: '已为离开的分支生成摘要。',
  current_leaf: '当前',
  entry_user: '你',
  entry_assistant: '助手',
  entry_tool_result: '工具结果',
  entry_message: '消息',
  entry_compaction: '压缩',
  entry_branch: '分支摘要',
  entry_other: '条目',
  info_id: '编号',
  info_name: '名称',
  info_created: '创建时间',
  info_path: '路径',
  info_messages: '消息数',
  tools: '工具',
  skills: '技能',
  load_memory: '把记忆载入系统提示',
  no_skills: '没有技能。',
  skills_unavailable: '技能不可用：{0}',
  create: '创建',
  error: '错误：{0}',

  editor_files: '打开的文件',
  editor_empty: '没有打开的文件。请打开一个文件，或让智能体打开。',
  editor_open: '打开…',
  editor_save: '保存',
  editor_save_as: '另存为…',
  editor_close: '关闭文件',
  editor_discard: '放弃更改',
  editor_reload: '从磁盘重新加载',
  editor_keep: '保留我的',
  editor_changed_on_disk: '{0} 在磁盘上有更新的内容。',
  editor_unsaved_title: '未保存的更改',
  editor_unsaved: '{0} 有未保存的更改。',
  editor_tab_modified: '{0}，已修改',

  terminal_banner: 'DazeRuvuv 终端',
  terminal_restart: '重新启动',
  terminal_screen_reader: '屏幕阅读器模式',
  terminal_init_error: '初始化 Shell 出错：',
  terminal_restart_error: '重新启动 Shell 出错：',
  terminal_exited: 'Shell 已退出，代码：',
  terminal_error: '错误：',

  browser_toolbar: '浏览器',
  browser_back: '后退',
  browser_forward: '前进',
  browser_address: '地址',
  browser_address_placeholder: '输入地址后按回车',
  browser_scroll_up: '向上滚动',
  browser_scroll_down: '向下滚动',
  browser_snapshot: '列出页面元素',
  browser_elements: '页面元素',
  browser_elements_toggle: '显示或隐藏元素列表',
  browser_elements_empty: '拍摄快照以列出页面元素。',
  browser_not_started: '浏览器未运行。',
  browser_start: '启动浏览器',
  browser_not_url: '这不是网址：{0}',
  browser_scheme_refused: '这里只能打开 http 和 https 地址：{0}',
  ...skillsTasksZh,
};

export const TEXTS: Record<Language, Record<TextKey, string>> = { en, zh };

let current: Language = 'en';

export function setTextLanguage(language: Language): void {
  current = language;
}

export function textLanguage(): Language {
  return current;
}

export function t(key: TextKey, ...args: (string | number)[]): string {
  return TEXTS[current][key].replace(/\{(\d)\}/g, (_, i: string) => String(args[Number(i)] ?? ''));
}

// A text the program sends that has a key here ("status_Ready"), else itself.
export function tKnown(prefix: string, value: string): string {
  const key = `${prefix}${value}` as TextKey;
  return key in en ? t(key) : value;
}

const ATTRIBUTES: [string, string][] = [
  ['data-t-label', 'aria-label'],
  ['data-t-title', 'title'],
  ['data-t-placeholder', 'placeholder'],
];

export function translateTree(root: ParentNode): void {
  for (const element of root.querySelectorAll<HTMLElement>('[data-t]')) {
    element.textContent = t(element.dataset.t as TextKey);
  }
  for (const [marker, attribute] of ATTRIBUTES) {
    for (const element of root.querySelectorAll<HTMLElement>(`[${marker}]`)) {
      element.setAttribute(attribute, t(element.getAttribute(marker) as TextKey));
    }
  }
}

// Marks an element's text (and optional label and title) for retranslation.
export function tx<T extends HTMLElement>(element: T, key: TextKey): T {
  element.dataset.t = key;
  element.textContent = t(key);
  return element;
}

export function txLabel<T extends HTMLElement>(element: T, key: TextKey, title = true): T {
  element.setAttribute('data-t-label', key);
  element.setAttribute('aria-label', t(key));
  if (title) {
    element.setAttribute('data-t-title', key);
    element.title = t(key);
  }
  return element;
}
