// The debug line's texts that the program writes in English only, in
// Chinese for a Chinese interface. Progress steps already come in the
// interface language; anything not listed is shown as it came.
import type { Language } from '../preferences';

const ZH: Record<string, string> = {
  'Agent started': '智能体已启动',
  'Turn started': '轮次开始',
  'Turn ended': '轮次结束',
  'Receiving response': '正在接收回复',
  'Response complete': '回复完成',
  'Tool started': '工具已启动',
  'Tool complete': '工具完成',
  'Tool failed': '工具失败',
  'Interrupted by user': '已被用户中断',
  'Stream ended unexpectedly': '流意外结束',
};

export function debugText(text: string, language: Language): string {
  return language === 'zh' ? (ZH[text] ?? text) : text;
}
