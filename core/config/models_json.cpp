// Reading and writing models.json.
#include "core/config/models_json.hpp"

#include <array>
#include <bitset>
#include <cmath>
#include <tuple>

#include "base/json/record.hpp"
#include "base/json/writer.hpp"
#include "core/config/internal/json_helpers.hpp"
#include "core/config/settings_records.hpp"

namespace vorl::core::config {

namespace {

namespace json = base::json;
using internal::assign;

// One accepted key and the index of the field it stands for. Several spellings may share an index,
// which points into the matching field array.
struct Spelling {
  std::string_view key;
  std::size_t field;
};

// The order here is shared with CostConfigField, the indexes in the spelling table and the pointer
// array in `read_cost`. A new or moved price has to change in all of them together.
constexpr std::array<json::Field, 4> kCostFields = {{{"input", json::Presence::Required},
                                                     {"output", json::Presence::Required},
                                                     {"cache_read", json::Presence::Defaulted},
                                                     {"cache_write", json::Presence::Defaulted}}};
// Both "cache_read" and "cacheRead" lead to index 2, so they fill the same price and count as the
// same field.
constexpr std::array<Spelling, 6> kCostSpellings = {
    {{"input", 0}, {"output", 1}, {"cache_read", 2}, {"cacheRead", 2}, {"cache_write", 3},
     {"cacheWrite", 3}}};

// The positions must equal the enumerators of ModelConfigField, because indexes are cast to that
// enum without a check. The names are the snake_case keys, and they are what error messages quote.
constexpr std::array<json::Field, 11> kModelFields = {{{"id"}, {"name"}, {"base_url"},
                                                      {"api_key_env"}, {"api_type"}, {"reasoning"},
                                                      {"vision"}, {"input"}, {"cost"},
                                                      {"context_window"}, {"max_tokens"}}};
// Sixteen spellings cover eleven fields: the five keys made of several words have a camelCase
// twin, and single words have just one form.
constexpr std::array<Spelling, 16> kModelSpellings = {
    {{"id", 0}, {"name", 1}, {"base_url", 2}, {"baseUrl", 2}, {"api_key_env", 3},
     {"apiKeyEnv", 3}, {"api_type", 4}, {"apiType", 4}, {"reasoning", 5}, {"vision", 6},
     {"input", 7}, {"cost", 8}, {"context_window", 9}, {"contextWindow", 9}, {"max_tokens", 10},
     {"maxTokens", 10}}};

// A provider without "models" is refused, while one without "user_agent" loads with none set.
constexpr std::array<json::Field, 2> kProviderFields = {
    {{"user_agent", json::Presence::Defaulted}, {"models", json::Presence::Required}}};
constexpr std::array<Spelling, 3> kProviderSpellings = {
    {{"user_agent", 0}, {"userAgent", 0}, {"models", 1}}};

constexpr std::array<json::Field, 1> kRootFields = {{{"providers"}}};
constexpr std::array<Spelling, 1> kRootSpellings = {{{"providers", 0}}};

// A linear search is enough for tables this small. The comparison is exact, so "baseURL" is not
// found and counts as an unknown key.
template <std::size_t S>
std::optional<std::size_t> identify(const std::array<Spelling, S>& spellings,
                                    std::string_view key) {
  for (const auto& spelling : spellings) {
    if (spelling.key == key) return spelling.field;
  }
  return std::nullopt;
}

// One object whose fields may have several spellings. A field given twice
// (under either spelling) and a required field left out fail, naming the
// field's written key.
template <std::size_t N, std::size_t S, class OnField>
json::Result<void> read_object(json::Reader& r, std::string_view expected,
                               const std::array<json::Field, N>& fields,
                               const std::array<Spelling, S>& spellings, OnField&& on_field) {
  // The order is fixed by the reader: open the object, take keys until none is left, close it, and
  // only then look for missing fields. The first failure ends the whole read.
  if (auto begun = r.begin_object(expected); !begun) return begun;
  // Tracks fields, not spellings, so "base_url" followed by "baseUrl" is caught as a duplicate of
  // field 2.
  std::bitset<N> seen;
  for (;;) {
    auto key = r.next_key();
    if (!key) return std::unexpected(std::move(key).error());
    // A successful read that holds no key means the object has no more members.
    if (!*key) break;
    auto field = identify(spellings, **key);
    // Unknown keys are tolerated, but their value must be consumed, or the reader would not be
    // standing at the next key.
    if (!field) {
      if (auto skipped = json::skip_json_field_value(r); !skipped) return skipped;
      continue;
    }
    // Tested before the value is read, so a second value never overwrites the first.
    if (seen[*field]) return std::unexpected(r.locate(json::duplicate_field(fields[*field].name)));
    seen.set(*field);
    // Errors from the field callback pass through `locate` here, which is why the callbacks can
    // return plain ones.
    if (auto done = on_field(r, *field); !done) return std::unexpected(r.locate(done.error()));
  }
  if (auto ended = r.end_object(); !ended) return ended;
  // Reports the first gap in table order, not file order: an empty cost object is refused for
  // "input", although "output" is missing too.
  for (std::size_t i = 0; i < N; ++i) {
    if (fields[i].presence == json::Presence::Required && !seen[i]) {
      return std::unexpected(r.locate(json::missing_field(fields[i].name)));
    }
  }
  return {};
}

// For example, 1e39 is above the largest float, about 3.4e38, so it cannot be held as a finite
// price.
json::Result<float> read_price(json::Reader& r) {
  auto price = r.read_f32("f32");
  if (!price) return price;
  // A price beyond the float range could only be written back as null, which
  // no reader accepts, so it is refused here.
  if (!std::isfinite(*price)) {
    return std::unexpected(json::Error("price out of range for a 32-bit float"));
  }
  return price;
}

// Starts from zero prices, so a cache price left out of the file simply keeps its 0.
json::Result<CostConfig> read_cost(json::Reader& r) {
  CostConfig cost;
  auto done = read_object(r, "struct CostConfig", kCostFields, kCostSpellings,
                          [&](json::Reader& fr, std::size_t id) -> json::Result<void> {
                            // The field index picks the target, so this order must match
                            // `kCostFields`.
                            float* prices[] = {&cost.input, &cost.output, &cost.cache_read,
                                               &cost.cache_write};
                            return assign(*prices[id], read_price(fr));
                          });
  if (!done) return std::unexpected(std::move(done).error());
  return cost;
}

// Fills a default entry field by field, in whatever order the keys arrive. The partly filled entry
// is dropped on failure.
json::Result<ModelConfig> read_model(json::Reader& r) {
  ModelConfig m;
  auto done = read_object(
      r, "struct ModelConfig", kModelFields, kModelSpellings,
      [&](json::Reader& fr, std::size_t id) -> json::Result<void> {
        using F = ModelConfigField;
        // The cast is valid because `identify` yields only indexes from the spelling table, here 0
        // to 10, and each has an enumerator.
        switch (static_cast<F>(id)) {
          case F::Id: return assign(m.id, fr.read_string());
          case F::Name: return assign(m.name, fr.read_string());
          case F::BaseUrl: return assign(m.base_url, fr.read_string());
          case F::ApiKeyEnv: return assign(m.api_key_env, fr.read_string());
          case F::ApiType: return assign(m.api_type, fr.read_string());
          case F::Reasoning: return assign(m.reasoning, fr.read_bool());
          case F::Vision: return assign(m.vision, fr.read_bool());
          case F::Input: return assign(m.input, internal::read_string_list(fr));
          case F::Cost: return assign(m.cost, read_cost(fr));
          case F::ContextWindow: return assign(m.context_window, fr.read_u32());
          case F::MaxTokens: return assign(m.max_tokens, fr.read_u32());
        }
        // Not reached for those indexes, since every case returns. It gives the lambda a result on
        // all paths.
        return {};
      });
  if (!done) return std::unexpected(std::move(done).error());
  return m;
}

json::Result<ProviderConfig> read_provider(json::Reader& r) {
  ProviderConfig provider;
  auto done = read_object(r, "struct ProviderConfig", kProviderFields, kProviderSpellings,
                          [&](json::Reader& fr, std::size_t id) -> json::Result<void> {
                            // The table holds just two indexes, so whatever is not 0 is the model
                            // list.
                            if (id == 0) {
                              return assign(provider.user_agent,
                                            internal::read_optional_string(fr));
                            }
                            return assign(provider.models,
                                          json::read_list<ModelConfig>(fr, read_model));
                          });
  if (!done) return std::unexpected(std::move(done).error());
  return provider;
}

// The root has a single field, so the callback ignores its index. Its value is a map from provider
// name to provider object, and an error in one provider fails the whole catalogue.
json::Result<ModelsConfig> read_root(json::Reader& r) {
  ModelsConfig config;
  auto done = read_object(
      r, "struct ModelsConfig", kRootFields, kRootSpellings,
      [&](json::Reader& fr, std::size_t) -> json::Result<void> {
        return json::read_map(fr, [&](std::string&& name, json::Reader& vr) -> json::Result<void> {
          return assign(config.providers[std::move(name)], read_provider(vr));
        });
      });
  if (!done) return std::unexpected(std::move(done).error());
  return config;
}

}  // namespace

// Uses the same table as the reader, so both accept the same keys. The cast relies on the
// enumerators following the table's indexes.
std::optional<CostConfigField> identify_cost_config_field(std::string_view key) {
  auto id = identify(kCostSpellings, key);
  if (!id) return std::nullopt;
  return static_cast<CostConfigField>(*id);
}

std::optional<ModelConfigField> identify_model_config_field(std::string_view key) {
  auto id = identify(kModelSpellings, key);
  if (!id) return std::nullopt;
  return static_cast<ModelConfigField>(*id);
}

// Each level hands its nested values to the next reader: root, provider, model, cost.
json::Result<ModelsConfig> read_models_json(std::string_view text) {
  return json::parse_text(text, read_root);
}

// Emits only snake_case keys, so a file that was read with camelCase spellings changes to
// snake_case when it is saved. Unknown keys were dropped on reading and do not come back.
void write_models_config(json::Writer& w, const ModelsConfig& config) {
  w.begin_object();
  w.key("providers");
  w.begin_object();
  for (const auto& [name, provider] : config.providers) {
    w.key(name);
    w.begin_object();
    write_plain_member(w, "user_agent", provider.user_agent);
    w.key("models");
    w.begin_array();
    for (const ModelConfig& m : provider.models) {
      w.begin_object();
      // Names and tied values are paired by position, so both lists must change together. The same
      // holds for the calls below.
      write_plain_members(w,
                          {"id", "name", "base_url", "api_key_env", "api_type", "reasoning",
                           "vision", "input"},
                          std::tie(m.id, m.name, m.base_url, m.api_key_env, m.api_type,
                                   m.reasoning, m.vision, m.input));
      // The nested cost object is written by hand between two member groups, which keeps the keys
      // in the order of the ModelConfig members.
      w.key("cost");
      w.begin_object();
      write_plain_members(w, {"input", "output", "cache_read", "cache_write"},
                          std::tie(m.cost.input, m.cost.output, m.cost.cache_read,
                                   m.cost.cache_write));
      w.end_object();
      write_plain_members(w, {"context_window", "max_tokens"},
                          std::tie(m.context_window, m.max_tokens));
      w.end_object();
    }
    w.end_array();
    w.end_object();
  }
  w.end_object();
  w.end_object();
}

// The pretty style is chosen here, while `write_models_config` leaves the style to its caller.
std::string write_models_json(const ModelsConfig& config) {
  json::Writer w(json::Style::Pretty);
  write_models_config(w, config);
  return w.take();
}

}  // namespace vorl::core::config
