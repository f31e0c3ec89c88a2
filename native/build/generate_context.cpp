// The agent's build step: turns agent.json, its icons (and, as the agent
// grows, its page and capabilities) into the source of the generated
// application context.
//
//   pellora_bastor_generate <agent.json> <output.cpp>
//
// The output is rewritten only when its bytes change, so an unchanged
// context does not trigger a rebuild.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "codegen/context_source.hpp"
#include "codegen/reflect.hpp"

namespace {

bool writeIfChanged(const std::filesystem::path& file, const std::string& text) {
  std::ifstream current(file, std::ios::binary);
  if (current) {
    std::ostringstream existing;
    existing << current.rdbuf();
    if (existing.str() == text) return true;
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <agent.json> <output.cpp>\n", argv[0]);
    return 2;
  }
  try {
    codegen::ContextInputs inputs = codegen::loadContextInputs(argv[1]);
    std::string source = codegen::contextSource(inputs, "pellora::buildApplicationContext", "generated_context.hpp");
    if (!writeIfChanged(argv[2], source)) {
      std::fprintf(stderr, "cannot write %s\n", argv[2]);
      return 1;
    }
  } catch (const codegen::ConfigError& error) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.what());
    return 1;
  }
  return 0;
}
