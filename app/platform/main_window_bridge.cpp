// The bridge between the page and the program: calls from the page's bridge
// script go to the window's services or the dispatcher, each settled exactly
// once; events go back in order, batched into one script evaluation.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/platform/main_thread.hpp"
#include "app/platform/main_window.hpp"
#include "app/platform/page_scripts.hpp"
#include "app/platform/services.hpp"
#include "base/json/ascii_text.hpp"
#include "base/json/value.hpp"
#include "base/json/writer.hpp"
#include "base/log.hpp"

namespace vorl::app::platform {
namespace {

auto bridge_logger() { return base::log::get("vorl_agent_lib::platform"); }

// The page's bridge script reads this envelope, in ASCII. A JSON text goes
// in as it stands, copied once (a long session's messages are tens of
// megabytes); a bad byte in a value or an error becomes U+FFFD rather than
// failing the answer.
std::string ascii_envelope(const commands::CommandReply& result) {
  if (!result) {
    nlohmann::json out{{"ok", false}, {"error", result.error()}};
    return base::json::ascii_json_text(out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  std::string out = R"({"ok":true,"value":)";
  if (const auto* text = std::get_if<commands::JsonText>(&*result)) {
    base::json::append_ascii_json_text(out, text->text);
  } else {
    base::json::append_ascii_json_text(out, commands::value_text(*result));
  }
  out += '}';
  return out;
}

// Holds what answering needs until the main thread settles the call.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // In ASCII, the answer's text stays one byte a character on its way into
  // the web process; with any other character in it, it would be widened to
  // UTF-16 and converted again, which for a session's messages took longer
  // than everything else between the call and the first screen.
  void answer(const commands::CommandReply& result) const {
    JSCValue* value = jsc_value_new_string(context, ascii_envelope(result).c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
};

}  // namespace

commands::Responder MainWindow::responder_for(JSCValue* message, WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  return commands::Responder([weak = weak_from_this(), pending](commands::CommandReply result) {
    post_to_main([weak, pending, result = std::move(result)] {
      // Events emitted before the answer reach the page before it.
      if (auto self = weak.lock()) self->flush_events();
      pending->answer(result);
    });
  });
}

void MainWindow::on_script_message(JSCValue* message, WebKitScriptMessageReply* reply) {
  commands::Responder responder = responder_for(message, reply);
  if (!shows_app_page()) {
    bridge_logger()->warn("Refused a call from {}", view_ ? webkit_web_view_get_uri(view_) : "no page");
    std::move(responder).settle(std::unexpected(std::string(kForeignCaller)));
    return;
  }
  char* raw = jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr;
  auto parsed = base::json::parse_json_value(raw ? raw : "");
  g_free(raw);
  if (!parsed || !parsed->is_object() || !parsed->contains("cmd") || !(*parsed)["cmd"].is_string()) {
    std::move(responder).settle(std::unexpected(std::string("Malformed call")));
    return;
  }
  std::string name = (*parsed)["cmd"].get<std::string>();
  nlohmann::json args = parsed->value("args", nlohmann::json::object());
  handle_call(std::move(name), std::move(args), std::move(responder));
}

void MainWindow::handle_call(std::string name, nlohmann::json args, commands::Responder responder) {
  if (name.starts_with(kServicePrefix)) {
    if (run_service(ServiceContext{window_, options_.opener}, name, args, responder)) return;
    std::move(responder).settle(std::unexpected(commands::command_not_found(name)));
    return;
  }
  commands::CommandCall call{name, std::move(args), handle(), std::move(responder)};
  if (options_.dispatcher->dispatch_command(call)) return;
  std::move(call.responder).settle(std::unexpected(commands::command_not_found(name)));
}

void MainWindow::emit(std::string event, nlohmann::json payload) {
  emit_text(std::move(event), payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void MainWindow::emit_text(std::string event, std::string payload) {
  post_to_main([weak = weak_from_this(), event = std::move(event), payload = std::move(payload)]() mutable {
    if (auto self = weak.lock()) self->queue_event(std::move(event), std::move(payload));
  });
}

void MainWindow::emit_handled(std::string event, nlohmann::json payload, std::function<void()> handled) {
  post_to_main([weak = weak_from_this(), event = std::move(event),
                payload = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                handled = std::move(handled)]() mutable {
    auto self = weak.lock();
    if (!self) {
      if (handled) handled();
      return;
    }
    if (handled) self->pending_handled_.push_back(std::move(handled));
    self->queue_event(std::move(event), std::move(payload));
  });
}

void MainWindow::queue_event(std::string event, std::string payload) {
  std::string text = R"({"event":)";
  base::json::append_json_string(text, event);
  text += R"(,"payload":)";
  text += payload;
  text += '}';
  pending_events_.push_back(std::move(text));
  if (flush_scheduled_) return;
  flush_scheduled_ = true;
  // Idle priority: events posted together are all queued before the flush runs.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto* weak = static_cast<std::weak_ptr<MainWindow>*>(data);
        if (auto self = weak->lock()) self->flush_events();
        return G_SOURCE_REMOVE;
      },
      new std::weak_ptr<MainWindow>(weak_from_this()),
      [](gpointer data) { delete static_cast<std::weak_ptr<MainWindow>*>(data); });
}

void MainWindow::flush_events() {
  flush_scheduled_ = false;
  if (pending_events_.empty()) return;
  std::string batch_text = "[";
  for (const std::string& event : pending_events_) {
    if (batch_text.size() > 1) batch_text += ',';
    batch_text += event;
  }
  batch_text += ']';
  pending_events_.clear();
  std::vector<std::function<void()>> handled = std::exchange(pending_handled_, {});
  if (view_ == nullptr) {
    for (const auto& done : handled) done();
    return;
  }
  // A JSON string is a valid script string literal; in ASCII, the script
  // stays one byte a character in the web process, as answers do.
  const std::string batch = nlohmann::json(batch_text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  if (!handled.empty()) {
    deliver_handled(batch, std::move(handled));
    return;
  }
  std::string script = "globalThis.__vorlBridge?.deliver(" + batch + ");";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), kBridgeWorld,
                                      nullptr, nullptr, nullptr, nullptr);
}

// The batch as an async function that settles once the page's listeners
// have finished with it; then its senders are told, whatever the outcome.
void MainWindow::deliver_handled(const std::string& batch, std::vector<std::function<void()>> handled) {
  using Senders = std::vector<std::function<void()>>;
  const std::string body = "return globalThis.__vorlBridge?.deliverHandled(" + batch + ");";
  webkit_web_view_call_async_javascript_function(
      view_, body.c_str(), static_cast<gssize>(body.size()), nullptr, kBridgeWorld, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<Senders> senders(static_cast<Senders*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value != nullptr) g_object_unref(value);
        if (error != nullptr) g_error_free(error);
        for (const auto& done : *senders) done();
      },
      new Senders(std::move(handled)));
}

}  // namespace vorl::app::platform
