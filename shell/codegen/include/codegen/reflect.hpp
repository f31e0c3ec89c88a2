// Build-time reflection of the configuration records: each record lists its
// fields once (name and member), and from that list the build tools both
// read a record strictly from JSON and write it back as a C++ initialiser.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "codegen/cpp.hpp"

namespace codegen {

using Json = nlohmann::json;

// A configuration problem, with the path of the offending value.
struct ConfigError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

template <class Record, class Member>
struct Field {
  const char* name;
  Member Record::*member;
};

template <class Record, class Member>
constexpr Field<Record, Member> field(const char* name, Member Record::*member) {
  return {name, member};
}

// Specialised for every record: `static constexpr const char* cppType` and
// `static constexpr auto fields` (a tuple of field(), in declaration order,
// covering every member).
template <class Record>
struct Reflect;

template <class Enum>
struct EnumValue {
  Enum value;
  const char* json;  // its name in the configuration file
  const char* cpp;   // its enumerator's name
};

// Specialised for every enum: `static constexpr const char* cppType` and
// `static constexpr EnumValue<Enum> values[]`.
template <class Enum>
struct ReflectEnum;

namespace detail {

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> struct IsVector : std::false_type {};
template <class T> struct IsVector<std::vector<T>> : std::true_type {};
template <class T> struct IsStringMap : std::false_type {};
template <> struct IsStringMap<std::map<std::string, std::string>> : std::true_type {};

template <class T>
concept Record = requires { Reflect<T>::fields; };

template <class T>
std::string cppType() {
  if constexpr (std::is_same_v<T, std::string>) return "std::string";
  else if constexpr (std::is_same_v<T, bool>) return "bool";
  else if constexpr (std::is_same_v<T, double>) return "double";
  else if constexpr (std::is_integral_v<T>) return "std::uint" + std::to_string(sizeof(T) * 8) + "_t";
  else if constexpr (std::is_enum_v<T>) return ReflectEnum<T>::cppType;
  else if constexpr (IsOptional<T>::value) return "std::optional<" + cppType<typename T::value_type>() + ">";
  else if constexpr (IsVector<T>::value) return "std::vector<" + cppType<typename T::value_type>() + ">";
  else if constexpr (IsStringMap<T>::value) return "std::map<std::string, std::string>";
  else return Reflect<T>::cppType;
}

std::string describe(const Json& value);

}  // namespace detail

// Reads `value` into `out`, strictly: a record's JSON object must hold every
// field and nothing else; types must match exactly. `path` names the value
// in error messages.
template <class T>
void readJson(const Json& value, T& out, const std::string& path) {
  using namespace detail;
  auto fail = [&](const char* expected) {
    throw ConfigError(path + ": expected " + expected + ", found " + describe(value));
  };
  if constexpr (std::is_same_v<T, std::string>) {
    if (!value.is_string()) fail("a string");
    out = value.get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!value.is_boolean()) fail("true or false");
    out = value.get<bool>();
  } else if constexpr (std::is_same_v<T, double>) {
    if (!value.is_number()) fail("a number");
    out = value.get<double>();
  } else if constexpr (std::is_integral_v<T>) {
    if (!value.is_number_unsigned()) fail("a whole number");
    auto number = value.get<std::uint64_t>();
    if (number > std::numeric_limits<T>::max()) fail("a smaller whole number");
    out = static_cast<T>(number);
  } else if constexpr (std::is_enum_v<T>) {
    if (value.is_string())
      for (const auto& entry : ReflectEnum<T>::values)
        if (value.get<std::string>() == entry.json) {
          out = entry.value;
          return;
        }
    std::string names;
    for (const auto& entry : ReflectEnum<T>::values) names += std::string(names.empty() ? "" : ", ") + '"' + entry.json + '"';
    fail(("one of " + names).c_str());
  } else if constexpr (IsOptional<T>::value) {
    if (value.is_null()) {
      out.reset();
    } else {
      readJson(value, out.emplace(), path);
    }
  } else if constexpr (IsVector<T>::value) {
    if (!value.is_array()) fail("a list");
    out.clear();
    for (std::size_t i = 0; i < value.size(); ++i) readJson(value[i], out.emplace_back(), path + "[" + std::to_string(i) + "]");
  } else if constexpr (IsStringMap<T>::value) {
    if (!value.is_object()) fail("an object of strings");
    out.clear();
    for (const auto& [key, item] : value.items()) readJson(item, out[key], path + "." + key);
  } else {
    if (!value.is_object()) fail("an object");
    std::size_t known = 0;
    std::apply(
        [&](const auto&... fields) {
          auto one = [&](const auto& f) {
            if (!value.contains(f.name)) throw ConfigError(path + ": missing key `" + f.name + "`");
            ++known;
            readJson(value.at(f.name), out.*(f.member), path + "." + f.name);
          };
          (one(fields), ...);
        },
        Reflect<T>::fields);
    if (known != value.size()) {
      for (const auto& entry : value.items()) {
        const std::string& key = entry.key();  // a variable, not a binding: lambdas capture it on every compiler
        bool listed = false;
        std::apply([&](const auto&... fields) { listed = ((key == fields.name) || ...); }, Reflect<T>::fields);
        if (!listed) throw ConfigError(path + ": unknown key `" + key + "`");
      }
    }
  }
}

// A C++ expression that constructs exactly `value`.
template <class T>
std::string cppExpression(const T& value) {
  using namespace detail;
  if constexpr (std::is_same_v<T, std::string>) {
    return "std::string{" + cppStringLiteral(value) + "}";
  } else if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_same_v<T, double>) {
    return cppDoubleLiteral(value);
  } else if constexpr (std::is_integral_v<T>) {
    return std::to_string(value) + "u";
  } else if constexpr (std::is_enum_v<T>) {
    for (const auto& entry : ReflectEnum<T>::values)
      if (entry.value == value) return std::string(ReflectEnum<T>::cppType) + "::" + entry.cpp;
    throw std::logic_error("an enum value without a name");
  } else if constexpr (IsOptional<T>::value) {
    return value ? cppType<T>() + "{" + cppExpression(*value) + "}" : std::string("std::nullopt");
  } else if constexpr (IsVector<T>::value) {
    std::string out = cppType<T>() + "{";
    for (std::size_t i = 0; i < value.size(); ++i) out += (i ? ", " : "") + cppExpression(value[i]);
    return out + "}";
  } else if constexpr (IsStringMap<T>::value) {
    std::string out = cppType<T>() + "{";
    bool first = true;
    for (const auto& [key, item] : value) {
      out += (first ? "{" : ", {") + cppStringLiteral(key) + ", " + cppStringLiteral(item) + "}";
      first = false;
    }
    return out + "}";
  } else {
    std::string out = std::string(Reflect<T>::cppType) + "{\n";
    std::apply(
        [&](const auto&... fields) {
          ((out += std::string("    .") + fields.name + " = " + cppExpression(value.*(fields.member)) + ",\n"), ...);
        },
        Reflect<T>::fields);
    return out + "}";
  }
}

}  // namespace codegen
