#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A tiny writer for the one flat JSON object each command prints with --json.
class JsonObject {
 public:
  JsonObject& Add(std::string_view key, std::string_view value);
  JsonObject& Add(std::string_view key, const char* value) { return Add(key, std::string_view(value)); }
  JsonObject& Add(std::string_view key, std::int64_t value);
  JsonObject& Add(std::string_view key, int value) { return Add(key, static_cast<std::int64_t>(value)); }
  JsonObject& Add(std::string_view key, std::uint32_t value) { return Add(key, static_cast<std::int64_t>(value)); }
  JsonObject& Add(std::string_view key, bool value);
  JsonObject& AddNull(std::string_view key);
  // Adds an already formatted JSON value (an array or object).
  JsonObject& AddRaw(std::string_view key, std::string_view json);
  std::string Str() const { return "{" + body_ + "}"; }

  static std::string Quote(std::string_view text);

 private:
  void Key(std::string_view key);
  std::string body_;
};
