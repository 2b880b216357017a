// What a parse rule can do to its input besides matching it (see rule_reach.h): a
// walk over the rule's blocks, as the engine would read them, that gathers the
// rule's code and the words parse sets, then the look of interpreter/natives/reach.h
// at that code.
#include "parse/rule_reach.h"

#include <vector>

#include "interpreter/natives/reach.h"
#include "parse/keywords.h"
#include "runtime/core/context.h"
#include "runtime/core/stack.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/series/series.h"
#include "runtime/memory/memory.h"

namespace zol::parse {
namespace {

// Past this many rule cells the rule counts as seen: a rule is a few dozen.
constexpr int64_t RULE_BUDGET = 4096;

// The value a word has now, read without touching anything; null when it has none
// (unbound, a function's word while the function does not run, a slot its context
// does not have).
const Cell* value_now(const Cell& word) {
  NodeRef ctx = word_cell::context(&word);
  int32_t index = word_cell::index(&word);
  if (!ctx || index < 0) return nullptr;
  const Cell* record = context::read_record(ctx);
  uint32_t values = context::values_in(record);
  if (!values) return nullptr;
  if (record->header & context::STACK_VALUES) return stack::bottom + (values - 1) + index;
  const SeriesBuffer* b = memory::buffer_of(values);
  return uint32_t(index) < b->cell_count() ? b->cells() + index : nullptr;
}

// The walk over a rule. It reads cells and words' values only, allocates no series,
// so the cells it keeps in its lists stay good until the look at the code is done.
class RuleWalk {
 public:
  explicit RuleWalk(const Cell& series) : series_(series_cell::node(&series)) {}

  // False when the rule itself may be seen: it changes or moves its input, names
  // the series, or is too large to look through.
  bool walk(const Cell& rule) {
    if (!element(rule)) return false;
    while (!pending_.empty()) {
      Cell block = pending_.back();
      pending_.pop_back();
      if (!walk_block(block)) return false;
    }
    return true;
  }

  std::vector<Cell> code;             // parens, and what runs at each match
  std::vector<Cell> position_words;   // set to positions in the input
  std::vector<Cell> value_words;      // set to the input's values (set, copy)

 private:
  bool walk_block(const Cell& block) {
    const SeriesBuffer* b = memory::buffer_of(series_cell::node(&block));
    const Cell* cells = b->cells();
    int32_t count = int32_t(b->cell_count());
    budget_ -= count;
    if (budget_ < 0) return false;
    for (int32_t i = std::max(series_cell::head(&block), 0); i < count; i++) {
      switch (keyword_of(cells[i])) {
        case Keyword::NOT_ONE:
          if (!element(cells[i])) return false;
          break;
        case Keyword::INSERT: case Keyword::REMOVE: case Keyword::CHANGE:
          return false;   // the rule edits its input
        case Keyword::QUOTE:
          i++;   // the next value is matched as it stands
          break;
        case Keyword::SET: case Keyword::COPY:
          if (i + 1 < count && cells[i + 1].is(T_WORD)) value_words.push_back(cells[++i]);
          break;
        default:
          break;
      }
    }
    return true;
  }

  // A rule element, met in a rule or as a word's value.
  bool element(const Cell& c) {
    switch (c.type()) {
      case T_PAREN: code.push_back(c); return true;
      case T_BLOCK: return queue(c);
      case T_SET_WORD: position_words.push_back(c); return true;
      case T_GET_WORD: return false;   // the input moves to where the word says
      case T_WORD: {
        const Cell* value = value_now(c);
        // A word naming a word is no rule: the engine raises the error.
        return !value || value->is(T_WORD) || element(*value);
      }
      default: return !names_series(c);
    }
  }

  bool queue(const Cell& block) {
    if (names_series(block)) return false;
    NodeRef node = series_cell::node(&block);
    for (NodeRef seen : seen_)
      if (seen == node) return true;
    seen_.push_back(node);
    pending_.push_back(block);
    return true;
  }

  bool names_series(const Cell& c) const {
    return series::is_series(c.type()) && series_cell::node(&c) == series_;
  }

  NodeRef series_;
  int64_t budget_ = RULE_BUDGET;
  std::vector<NodeRef> seen_;   // a rule's blocks are few
  std::vector<Cell> pending_;
};

}  // namespace

bool walk_may_be_seen(const Cell& series, const Cell& rule, std::span<const Cell> at_each_match,
                      bool lists_inside) {
  RuleWalk walk(series);
  if (!walk.walk(rule)) return true;
  walk.code.insert(walk.code.end(), at_each_match.begin(), at_each_match.end());
  if (walk.code.empty()) return false;
  if (lists_inside) return true;
  return natives::code_may_observe(
      series, {.code = walk.code, .position_words = walk.position_words,
               .value_words = walk.value_words});
}

}  // namespace zol::parse
