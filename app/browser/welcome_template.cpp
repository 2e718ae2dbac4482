// The welcome page: one self-contained document whose script picks its texts
// and colours from the two values filled in by build_welcome_page_url.
#include "app/browser/welcome_page.hpp"

namespace vorl::app::browser {
namespace {

// Written with line feeds here; the page itself ends its lines with CR LF.
constexpr const char* kTemplateLines = R"HTML(<!DOCTYPE html>
<html lang="en" data-theme="__THEME__">
<head>
<meta charset="UTF-8">
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<title>Vorl Agent</title>
<style>
  :root {
    --bg-color: #f8f9fa;
    --text-color: #1a1a2e;
    --card-bg: #ffffff;
    --card-border: #e0e0e0;
    --accent-color: #6366f1;
    --muted-color: #6b7280;
    --warning-bg: #fef3c7;
    --warning-border: #f59e0b;
    --warning-text: #92400e;
  }

  [data-theme="dark"] {
    --bg-color: #1a1a2e;
    --text-color: #f8f9fa;
    --card-bg: #252542;
    --card-border: #3d3d5c;
    --accent-color: #818cf8;
    --muted-color: #9ca3af;
    --warning-bg: #422006;
    --warning-border: #d97706;
    --warning-text: #fcd34d;
  }

  * {
    margin: 0;
    padding: 0;
    box-sizing: border-box;
  }

  body {
    font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, "Helvetica Neue", Arial, "Noto Sans", "PingFang SC", "Microsoft YaHei", sans-serif;
    background-color: var(--bg-color);
    color: var(--text-color);
    min-height: 100vh;
    display: flex;
    flex-direction: column;
    align-items: center;
    justify-content: center;
    padding: 20px;
    transition: background-color 0.3s ease, color 0.3s ease;
  }

  .header {
    text-align: center;
    margin-bottom: 32px;
  }

  .logo {
    font-size: 64px;
    line-height: 1;
    margin-bottom: 16px;
  }

  .title {
    font-size: 40px;
    font-weight: 700;
    letter-spacing: -0.02em;
    background: linear-gradient(135deg, var(--accent-color), #a855f7);
    -webkit-background-clip: text;
    background-clip: text;
    -webkit-text-fill-color: transparent;
    color: transparent;
    margin-bottom: 8px;
  }

  .subtitle {
    font-size: 18px;
    color: var(--muted-color);
    transition: color 0.3s ease;
  }

  .warning {
    max-width: 800px;
    width: 100%;
    background-color: var(--warning-bg);
    border: 1px solid var(--warning-border);
    border-radius: 12px;
    color: var(--warning-text);
    padding: 16px 20px;
    margin-bottom: 32px;
    font-size: 14px;
    line-height: 1.6;
    transition: background-color 0.3s ease, border-color 0.3s ease, color 0.3s ease;
  }

  .features {
    display: grid;
    grid-template-columns: repeat(3, 1fr);
    gap: 20px;
    max-width: 900px;
    width: 100%;
    margin-bottom: 32px;
  }

  .feature-card {
    background-color: var(--card-bg);
    border: 1px solid var(--card-border);
    border-radius: 12px;
    padding: 24px;
    transition: transform 0.3s ease, box-shadow 0.3s ease, background-color 0.3s ease, border-color 0.3s ease;
  }

  .feature-card:hover {
    transform: translateY(-2px);
    box-shadow: 0 8px 24px rgba(0, 0, 0, 0.08);
  }

  .feature-icon {
    font-size: 32px;
    margin-bottom: 12px;
  }

  .feature-title {
    font-size: 16px;
    font-weight: 600;
    margin-bottom: 8px;
  }

  .feature-desc {
    font-size: 14px;
    line-height: 1.5;
    color: var(--muted-color);
    transition: color 0.3s ease;
  }

  .footer {
    font-size: 14px;
    color: var(--muted-color);
    text-align: center;
    transition: color 0.3s ease;
  }

  @media (max-width: 768px) {
    .features {
      grid-template-columns: repeat(2, 1fr);
    }
  }

  @media (max-width: 480px) {
    .features {
      grid-template-columns: 1fr;
    }

    .title {
      font-size: 32px;
    }
  }
</style>
</head>
<body>
  <div class="header">
    <div class="logo">🤖</div>
    <h1 class="title" id="title">Vorl Agent</h1>
    <p class="subtitle" id="subtitle">Your AI-Powered Assistant</p>
  </div>

  <div class="warning" id="warning-text">⚠️ For powerful functionality, this agent has no permission restrictions. Please ensure your skills and conversations do not instruct the agent to perform destructive operations on your data or system!</div>

  <div class="features">
    <div class="feature-card">
      <div class="feature-icon">🌐</div>
      <div class="feature-title" id="feature1-title">Browser Agent</div>
      <div class="feature-desc" id="feature1-desc">Browse websites, interact with pages, and extract data through natural language commands.</div>
    </div>
    <div class="feature-card">
      <div class="feature-icon">💬</div>
      <div class="feature-title" id="feature2-title">Feishu Integration</div>
      <div class="feature-desc" id="feature2-desc">Connect to Feishu/Lark for seamless team communication and collaboration.</div>
    </div>
    <div class="feature-card">
      <div class="feature-icon">⏰</div>
      <div class="feature-title" id="feature3-title">Scheduled Tasks</div>
      <div class="feature-desc" id="feature3-desc">Automate repetitive tasks with flexible scheduling and triggers.</div>
    </div>
    <div class="feature-card">
      <div class="feature-icon">🔧</div>
      <div class="feature-title" id="feature4-title">Built-in Skills</div>
      <div class="feature-desc" id="feature4-desc">One-click skill activation with zero complex configuration required.</div>
    </div>
    <div class="feature-card">
      <div class="feature-icon">🚀</div>
      <div class="feature-title" id="feature5-title">Simple &amp; Fast</div>
      <div class="feature-desc" id="feature5-desc">Get started in seconds with minimal setup and lightning-fast response.</div>
    </div>
    <div class="feature-card">
      <div class="feature-icon">🌍</div>
      <div class="feature-title" id="feature6-title">Multi-language &amp; Themes</div>
      <div class="feature-desc" id="feature6-desc">Support for multiple languages and dark/light themes for your preference.</div>
    </div>
  </div>

  <p class="footer" id="footer-text">Enter a URL above or use the snapshot button to interact with pages.</p>

<script>
  (function () {
    var TEXTS = {
      en: {
        'title': 'Vorl Agent',
        'subtitle': 'Your AI-Powered Assistant',
        'warning-text': '⚠️ For powerful functionality, this agent has no permission restrictions. Please ensure your skills and conversations do not instruct the agent to perform destructive operations on your data or system!',
        'feature1-title': 'Browser Agent',
        'feature1-desc': 'Browse websites, interact with pages, and extract data through natural language commands.',
        'feature2-title': 'Feishu Integration',
        'feature2-desc': 'Connect to Feishu/Lark for seamless team communication and collaboration.',
        'feature3-title': 'Scheduled Tasks',
        'feature3-desc': 'Automate repetitive tasks with flexible scheduling and triggers.',
        'feature4-title': 'Built-in Skills',
        'feature4-desc': 'One-click skill activation with zero complex configuration required.',
        'feature5-title': 'Simple & Fast',
        'feature5-desc': 'Get started in seconds with minimal setup and lightning-fast response.',
        'feature6-title': 'Multi-language & Themes',
        'feature6-desc': 'Support for multiple languages and dark/light themes for your preference.',
        'footer-text': 'Enter a URL above or use the snapshot button to interact with pages.'
      },
      zh: {
        'title': 'Vorl Agent',
        'subtitle': '您的 AI 智能助手',
        'warning-text': '⚠️ 为了让功能强大，本 Agent 没有对权限做限制，建议确保使用的技能或对话中不要让 Agent 做数据和系统破坏的操作！',
        'feature1-title': '浏览器 Agent',
        'feature1-desc': '通过自然语言浏览网页、与页面交互并提取数据。',
        'feature2-title': '飞书集成',
        'feature2-desc': '连接飞书/Lark，实现无缝团队沟通与协作。',
        'feature3-title': '定时任务',
        'feature3-desc': '使用灵活的调度方式自动化重复任务。',
        'feature4-title': '内置技能',
        'feature4-desc': '一键激活技能，无需复杂配置即可使用。',
        'feature5-title': '简单快速',
        'feature5-desc': '秒级启动，极简配置，快速响应。',
        'feature6-title': '多语言主题',
        'feature6-desc': '支持多种语言和深浅色主题，满足您的偏好。',
        'footer-text': '在上方输入网址，或使用快照按钮与页面交互。'
      }
    };

    var INJECTED_LANG = '__LANG__';
    var INJECTED_THEME = '__THEME__';

    function pickLanguage() {
      if (INJECTED_LANG) return INJECTED_LANG;
      var browserLang = (navigator.language || '').split('-')[0];
      return browserLang || 'en';
    }

    function applyLanguage(lang) {
      var table = TEXTS[lang] || TEXTS.en;
      Object.keys(table).forEach(function (id) {
        var element = document.getElementById(id);
        if (element) element.textContent = table[id];
      });
      document.documentElement.setAttribute('lang', lang);
    }

    function applyTheme(theme) {
      if (theme === 'dark' || theme === 'light') {
        document.documentElement.setAttribute('data-theme', theme);
      }
    }

    applyLanguage(pickLanguage());
    applyTheme(INJECTED_THEME);
  })();
</script>
</body>
</html>)HTML";

}  // namespace

const std::string& welcome_template() {
  static const std::string page = [] {
    std::string lines = kTemplateLines;
    std::string crlf;
    crlf.reserve(lines.size() + lines.size() / 32);
    for (char c : lines) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    return crlf;
  }();
  return page;
}

}  // namespace vorl::app::browser
