#include "expression/expression.h"

#include <atomic>

#include "expression/lexer.h"
#include "expression/parser.h"

thread_local std::vector<Node> parsedNodes;

namespace {
// Null stands for standard output, which is not a constant to start from.
std::atomic<std::FILE*> engineStream{nullptr};
}  // namespace

void setEngineOutput(std::FILE* stream) { engineStream.store(stream); }

std::FILE* engineOutput() {
    std::FILE* s = engineStream.load();
    return s != nullptr ? s : stdout;
}

expression::expression(const std::string& formula) : text(formula) { parse(); }

void expression::parse() {
    parsedNodes.clear();
    setInput(text + ";");
    parseTokens();
    nodes = parsedNodes;
    parseError = lastParseMessage();
}
