/* Grammar of formulas. Every rule that denotes an operation appends one node
   to parsedNodes when it is reduced, so the list comes out in post-order with
   the root last. The value of an `exp` is the position of its node. */

%code top {
/* Both stacks have exactly 200 places and never grow: a parse that would
   store a state in the 200th place fails with "parser stack overflow". */
#define YYINITDEPTH 200
#define YYMAXDEPTH 200
}

%code requires {
#include "expression/node.h"

/* One value slot of the parser: a token's node (lexer output) or the position
   of an expression's node in parsedNodes. */
struct ParserValue {
    Node node;
    int pos = -1;
};
}

%code {
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "expression/expression.h"
#include "expression/lexer.h"
#include "expression/parser.h"

namespace {

thread_local std::string lastMessage;

int appendNode(const Node& n) {
    Node node = n;
    node.index = static_cast<std::int32_t>(parsedNodes.size());
    node.third = -1;
    parsedNodes.push_back(node);
    return node.index;
}

int appendOperation(char kind, int left, int right) {
    Node n;
    n.kind = kind;
    n.left = left;
    n.right = right;
    return appendNode(n);
}

int appendVariable(const Node& token) {
    Node n;
    n.kind = 'V';
    std::memcpy(n.name, token.name, sizeof n.name);
    n.name[sizeof n.name - 1] = '\0';
    return appendNode(n);
}

int appendNumber(double value, bool inexact) {
    Node n;
    n.inexact = inexact;
    n.kind = 'r';
    n.value = value;
    return appendNode(n);
}

}  // namespace

static int yylex(YYSTYPE* value);
static void yyerror(const char* message);
}

%define api.pure full
%define api.prefix {korrimexpr}
%define api.value.type {struct ParserValue}
%expect 0

%token NUMBER FUNCTION VARIABLE

%left '+' '-'
%left '*' '/'
%left '^'
%precedence NEG

%%

input:
    %empty
  | exp ';'
  ;

exp:
    VARIABLE              { $$.pos = appendVariable($1.node); }
  | NUMBER                { $$.pos = appendNumber($1.node.value, $1.node.inexact); }
  | exp '^' exp           { $$.pos = appendOperation('P', $1.pos, $3.pos); }
  | exp '+' exp           { $$.pos = appendOperation('+', $1.pos, $3.pos); }
  | exp '-' exp           { $$.pos = appendOperation('-', $1.pos, $3.pos); }
  | exp '*' exp           { $$.pos = appendOperation('*', $1.pos, $3.pos); }
  | exp '/' exp           { $$.pos = appendOperation('/', $1.pos, $3.pos); }
  | '-' exp %prec NEG     { $$.pos = appendOperation('N', $2.pos, -1); }
  | FUNCTION '(' exp ')'  { $$.pos = appendOperation($1.node.kind, $3.pos, -1); }
  | '(' exp ')'           { $$.pos = $2.pos; }
  ;

%%

static int yylex(YYSTYPE* value) {
    switch (const int token = nextToken(value->node)) {
    case lexEnd: return 0;
    case lexNumber: return NUMBER;
    case lexFunction: return FUNCTION;
    case lexVariable: return VARIABLE;
    default: return token;
    }
}

// The one reporting function: one "ERREUR: ..." line per failed parse. The
// parser calls its stack exhaustion "memory exhausted"; here it is what it
// is, a formula nested too deep.
static void yyerror(const char* message) {
    if (std::strcmp(message, "memory exhausted") == 0) message = "parser stack overflow";
    lastMessage = message;
    std::fprintf(engineOutput(), "ERREUR: %s\n", message);
}

int parseTokens() {
    lastMessage.clear();
    return yyparse();
}

const std::string& lastParseMessage() { return lastMessage; }
