// Widget records: the face flags, construction under a parent, facet updates,
// destroy, and drawing the current window's tree with the default painter.
#include <algorithm>
#include <deque>

#include "runtime/collector/collector.h"
#include "runtime/core/context.h"
#include "runtime/core/error.h"
#include "runtime/core/symbol.h"
#include "runtime/core/values.h"
#include "runtime/core/words.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/handle.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/string/string.h"
#include "runtime/datatypes/tuple.h"
#include "runtime/text/char_width.h"
#include "view/backend.h"
#include "view/colors.h"
#include "view/draw/terminal.h"

namespace zol::view::backend {
namespace {

// A widget handle packs the slot index into the low 12 bits and a generation counter into the
// remaining 20, so slots run from 0 to 4095.
constexpr uint32_t SLOT_BITS = 12;
constexpr uint32_t SLOT_MASK = (1u << SLOT_BITS) - 1;

// A slot is a record's index here, and slot_of finds it again by comparing addresses. A deque
// never moves its records as it grows at the end, so references to records stay valid while
// make_view allocates.
std::deque<Widget> table;

// Face cells and text overrides live in C++: marked by value, so also pinned.
void mark_widgets() {
  // Only live records are marked; released slots hold a reset Widget and keep nothing alive.
  for (const Widget& w : table)
    if (w.live) {
      collector::mark_values(&w.face, &w.face + 1);
      collector::mark_values(&w.text_override, &w.text_override + 1);
    }
}

// --- face flags ----------------------------------------------------------------------------

struct FlagWord {
  const uint32_t* word;
  uint32_t bit;
};
// Each face-flag word is matched through symbol::resolve on both sides, so a face's flag word and
// these constants compare by resolved symbol.
constexpr FlagWord FACE_FLAGS[] = {
    {&words::all_over, F_ALL_OVER}, {&words::focusable, F_FOCUSABLE},
    {&words::resize, F_RESIZE}, {&words::no_title, F_NO_TITLE},
    {&words::no_border, F_NO_BORDER}, {&words::no_min, F_NO_MIN},
    {&words::no_max, F_NO_MAX}, {&words::no_buttons, F_NO_BUTTONS},
    {&words::modal, F_MODAL}, {&words::popup, F_POPUP},
    {&words::tri_state, F_TRI_STATE}, {&words::scrollable, F_SCROLLABLE},
    {&words::password, F_PASSWORD}, {&words::no_sync, F_NO_SYNC},
    {&words::fullscreen, F_FULLSCREEN},
};

// The widget bits the face flags give.
struct FlagMap {
  uint32_t face;
  uint32_t widget;
};
// Only these four face flags give widget bits; the rest stay face-only. For example, F_FOCUSABLE |
// F_MODAL gives just FOCUSABLE.
constexpr FlagMap FLAG_MAP[] = {
    {F_FOCUSABLE, FOCUSABLE}, {F_ALL_OVER, ALL_OVER}, {F_PASSWORD, PASSWORD},
    {F_FULLSCREEN, FULL_SCREEN},
};

// Returns the face bit for one flag word. A word outside FACE_FLAGS raises INVALID_ARG with a copy
// of the word cell.
uint32_t flag_bit(const Cell* word) {
  uint32_t sym = symbol::resolve(word_cell::symbol(word));
  for (const FlagWord& f : FACE_FLAGS)
    if (symbol::resolve(*f.word) == sym) return f.bit;
  Cell w = *word;
  fire(err::script::INVALID_ARG, &w);
}

// ORs the widget bit of every face bit that FLAG_MAP lists and ignores the others.
uint32_t widget_bits(uint32_t face_bits) {
  uint32_t bits = 0;
  for (const FlagMap& m : FLAG_MAP)
    if (face_bits & m.face) bits |= m.widget;
  return bits;
}

// --- facets --------------------------------------------------------------------------------

bool is_true(const Cell* c) { return c && c->is(T_LOGIC) && c->w1 != 0; }

// The x and y of a pair! or point2D!; 0 for anything else.
void coordinates(const Cell* c, float* x, float* y) {
  *x = *y = 0;
  // A null cell, like any type other than pair! or point2D!, leaves both outputs at 0.
  if (!c) return;
  if (c->is(T_PAIR)) {
    *x = float(pair::x_of(c));
    *y = float(pair::y_of(c));
  } else if (c->is(T_POINT2D)) {
    *x = point::coordinate(c, 0);
    *y = point::coordinate(c, 1);
  }
}

// A negative parent slot marks a top-level record. A slot that is no longer live also yields
// nullptr, through widget().
Widget* parent_of(const Widget& w) { return w.parent >= 0 ? widget(w.parent) : nullptr; }

bool is_window(const Widget& w) { return is_type(w, words::window); }

// Reuses the lowest free slot first. The table only grows when every slot is live, and it refuses
// to grow past slot 4095 because a larger slot would not fit in the handle's 12 bits.
int32_t allocate() {
  for (size_t i = 0; i < table.size(); i++)
    if (!table[i].live) return int32_t(i);
  if (table.size() > SLOT_MASK) fire(err::internal::LIMIT_HIT);
  table.emplace_back();
  return int32_t(table.size() - 1);
}

void release(Widget& w) {
  // The generation wraps within 20 bits and skips 0. For example, 0xFFFFF plus 1 masks to 0, which
  // becomes 1. Bumping it makes every handle issued for the old record fail the check in
  // widget_of_handle.
  uint32_t generation = (w.generation + 1) & ((1u << (32 - SLOT_BITS)) - 1);
  w = Widget{};
  w.generation = generation ? generation : 1;
}

}  // namespace

// --- painting ------------------------------------------------------------------------------

// Lines and the widest line's columns, for alignment.
void measure(const std::u32string& text, int* columns, int* lines) {
  *columns = 0;
  *lines = 1;
  // Line and column counts start at 1 and 0, so empty text measures 0 columns by 1 line. For
  // example, "ab\nc" gives 2 columns and 2 lines, with widths taken from char_width rather than
  // from character counts.
  int col = 0;
  for (char32_t c : text) {
    if (c == U'\n') {
      (*lines)++;
      col = 0;
      continue;
    }
    col += unicode::char_width(uint32_t(c));
    if (col > *columns) *columns = col;
  }
}

// Para alignment bits: right 1, center 2, middle 4, bottom 8, wrap 32.
uint32_t alignment_of(const Cell* face) {
  // A missing or non-object para gives 0, which means left, top and no wrap.
  const Cell* para = facet_of(face, words::para);
  if (!para || !para->is(T_OBJECT)) return 0;
  uint32_t bits = 0;
  const Cell* align = object::value_of(para, words::align);
  const Cell* v_align = object::value_of(para, words::v_align);
  // The horizontal choices exclude each other, as do the vertical ones, but the two axes and wrap
  // combine. For example, center, bottom and wrap give 2|8|32 = 42.
  if (align && word_cell::is_word(align)) {
    uint32_t s = symbol::resolve(word_cell::symbol(align));
    if (s == symbol::resolve(words::center)) bits |= 2;
    else if (s == symbol::resolve(words::right)) bits |= 1;
  }
  if (v_align && word_cell::is_word(v_align)) {
    uint32_t s = symbol::resolve(word_cell::symbol(v_align));
    if (s == symbol::resolve(words::middle)) bits |= 4;
    else if (s == symbol::resolve(words::bottom)) bits |= 8;
  }
  if (is_true(object::value_of(para, words::wrap_q))) bits |= 32;
  return bits;
}

namespace {

// Image cells over the face's rectangle, from its top-left.
void paint_image_cells(const Widget& w, int x, int y, const screen::Clip& visible) {
  // The row count is the cell count divided by image_columns, so a partial last row is not
  // painted.
  if (w.image_cells.empty() || w.image_columns <= 0) return;
  screen::Grid& grid = state().grid;
  int rows = int(w.image_cells.size()) / w.image_columns;
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < w.image_columns; c++) {
      int col = x + c, row = y + r;
      // Each image cell is checked twice: it must lie inside the visible clip and inside the grid.
      // The visible clip alone may extend past the grid or below zero.
      if (col < visible.left || col >= visible.right || row < visible.top || row >= visible.bottom)
        continue;
      if (col < 0 || row < 0 || col >= grid.width || row >= grid.height) continue;
      const screen::Cell& cell = w.image_cells[size_t(r * w.image_columns + c)];
      grid.at(col, row) = cell;
    }
}


// The result can be empty or inverted when the rectangles do not overlap, and draw_widget checks
// for that before painting.
screen::Clip intersect(const screen::Clip& a, const screen::Clip& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

// The face's `draw` block, over what its widget painted, within the visible part.
void run_draw_facet(Widget& w, int x, int y, const screen::Clip& visible) {
  const Cell* commands = facet_of(&w.face, words::draw_);
  if (!commands || !commands->is(T_BLOCK) || block::length(commands) == 0) return;
  // The block cell is copied before the draw code runs, so the commands keep running even if that
  // code changes the face's draw facet. Commands are placed relative to the widget's origin x, y
  // and clipped to visible.
  Cell held = *commands;
  draw::TerminalBackend out(&state().grid, x, y, visible, state().colour_level);
  draw::run(out, &held, {.silent = draw::silent_mode()});
}

// x and y are the widget's position on the grid. Children are drawn at this origin plus their own
// left and top, and are clipped by this widget's visible part.
void draw_widget(Widget& w, int x, int y, const screen::Clip& parent_visible) {
  if (w.flags & HIDDEN) return;
  screen::Clip mine{x, y, x + int(w.right - w.left), y + int(w.bottom - w.top)};
  screen::Clip visible = intersect(mine, parent_visible);
  // A fully clipped widget skips its draw facet and its whole pane as well, not just its own
  // paint.
  if (visible.right > visible.left && visible.bottom > visible.top) w.ops->draw(w, x, y, visible);
  else return;
  // The slot is taken before any code runs, because the widget may be destroyed or its pane
  // changed by that code. Afterwards the record is only reached again through widget(slot).
  int32_t slot = slot_of(w);
  run_draw_facet(w, x, y, visible);
  if (!widget(slot)) return;   // the drawing ran code that destroyed the face
  const Cell* pane = facet_of(&widget(slot)->face, words::pane);
  if (!pane || !pane->is(T_BLOCK)) return;
  for (int32_t i = 0; i < block::length(pane); i++) {
    Cell child_face = *block::cell_at(pane, i);
    Widget* child = face_widget(&child_face);
    // A pane entry that has no live widget or belongs to another parent is skipped rather than
    // drawn twice or out of place.
    if (!child || child->parent != slot) continue;
    draw_widget(*child, x + int(child->left), y + int(child->top), visible);
    pane = facet_of(&widget(slot)->face, words::pane);   // a draw may run Zol code
    if (!pane || !pane->is(T_BLOCK)) return;
  }
}

// Font and para objects keep a parent block of the faces that use them, and this takes the face
// out of that list.
void remove_from_parent_list(const Cell* face, uint32_t owner_facet) {
  const Cell* owner = facet_of(face, owner_facet);
  if (!owner || !owner->is(T_OBJECT)) return;
  Cell* list = object::value_of(owner, words::parent);
  if (list && list->is(T_BLOCK)) block::remove_compare(list, face, true);
}

}  // namespace

uint32_t tuple_colour(const Cell* c, int level) {
  // Anything other than a tuple gives the terminal's default colour. A 3-element tuple gets alpha
  // 0.
  if (!c || !c->is(T_TUPLE)) return colors::make(colors::DEFAULT, 0);
  colors::Rgb rgb{tuple::element(c, 0), tuple::element(c, 1), tuple::element(c, 2)};
  uint8_t alpha = tuple::count(c) > 3 ? tuple::element(c, 3) : 0;
  return colors::from_rgba(rgb, alpha, level);
}

uint32_t colour_of(const Cell* c) { return tuple_colour(c, state().colour_level); }

// A non-string or null cell gives an empty string, which paint_face treats as having no text.
std::u32string text_of(const Cell* c) {
  std::u32string s;
  if (!c || !c->is(T_STRING)) return s;
  int32_t n = string::length(c);
  s.reserve(size_t(n));
  for (int32_t i = 0; i < n; i++) s += char32_t(string::char_at(c, i));
  return s;
}

// The default draw: the face's colour, its text (or its hint, dimmed), aligned in
// the widget's size.
void paint_face(Widget& w, int x, int y, const screen::Clip& visible, uint32_t paint_flags) {
  State& s = state();
  const Cell* face = &w.face;
  // The face's color facet fills the background, while the font object's color sets the
  // foreground; without a font object the foreground stays the default.
  uint32_t bg = colour_of(facet_of(face, words::color));
  uint32_t fg = colors::make(colors::DEFAULT, 0);
  const Cell* font = facet_of(face, words::font);
  if (font && font->is(T_OBJECT)) fg = colour_of(object::value_of(font, words::color));
  uint32_t align = alignment_of(face);
  // The fill covers only the visible part. Image cells, the override text and then the main text
  // are painted over it in that order.
  s.grid.fill(visible.left, visible.top, visible.right - visible.left, visible.bottom - visible.top, bg);
  paint_image_cells(w, x, y, visible);
  // The low 12 bits of paint_flags become the text attributes, and the para wrap bit selects
  // wrapping.
  screen::Style style{.bg = bg, .fg = fg, .attr = paint_flags & 0xFFF, .wrap = (align & 32) != 0,
                      .escapes = (paint_flags & PAINT_ESCAPES) != 0};
  // The override is painted at the origin without alignment, and it is painted even when
  // PAINT_NO_TEXT suppresses the face's own text.
  if (w.text_override.is(T_STRING))
    screen::paint(s.grid, text_of(&w.text_override), x, y, visible, style);
  if (paint_flags & PAINT_NO_TEXT) return;
  // Rich text paints its prepared runs and ignores the text facet, the hint and the alignment
  // offsets.
  if (is_type(w, words::rich_text)) {
    screen::paint_runs(s.grid, w.runs, x, y, visible, style.wrap);
    return;
  }
  std::u32string text = text_of(facet_of(face, words::text_));
  // With no text, the options block's hint string is shown instead, dimmed. A hint that is not a
  // string shows nothing.
  if (text.empty()) {
    const Cell* options = facet_of(face, words::options);
    if (options && options->is(T_BLOCK)) {
      Cell hint_word{T_WORD, 0, words::hint, 0xFFFFFFFFu};
      const Cell* hint = block::select_word(options, &hint_word, false);
      if (hint && hint->is(T_STRING)) {
        text = text_of(hint);
        style.attr |= screen::DIM;
      }
    }
  }
  if (text.empty()) return;
  int columns, lines;
  measure(text, &columns, &lines);
  int width = int(w.right - w.left), height = int(w.bottom - w.top);
  // Alignment offsets are the free space, halved for centre or middle. For example, width 10 and 4
  // columns give dx 3 centred or 6 right-aligned. Text wider than the widget gives a negative
  // offset, which is clamped to 0, so it starts at the left edge.
  int dx = align & 2 ? (width - columns) / 2 : align & 1 ? width - columns : 0;
  int dy = align & 4 ? (height - lines) / 2 : align & 8 ? height - lines : 0;
  screen::paint(s.grid, text, x + (dx > 0 ? dx : 0), y + (dy > 0 ? dy : 0), visible, style);
}

Widget* widget(int32_t slot) {
  // Out-of-range and released slots both give nullptr, so callers re-check with this after running
  // code that may destroy widgets.
  if (slot < 0 || size_t(slot) >= table.size() || !table[size_t(slot)].live) return nullptr;
  return &table[size_t(slot)];
}

// This is a linear search by address. It returns -1 for a Widget that is not stored in the table,
// such as a copy.
int32_t slot_of(const Widget& w) {
  for (size_t i = 0; i < table.size(); i++)
    if (&table[i] == &w) return int32_t(i);
  return -1;
}

// For example, generation 3 in slot 5 gives 3 << 12 | 5 = 12293.
uint32_t handle_value(const Widget& w) { return w.generation << SLOT_BITS | uint32_t(slot_of(w)); }

Widget* widget_of_handle(const Cell* handle) {
  if (!handle || !handle->is(T_HANDLE)) return nullptr;
  uint32_t id = handle->w2;
  Widget* w = widget(int32_t(id & SLOT_MASK));
  // A handle whose generation no longer matches its slot is stale, because the slot was released
  // or reused, and it gives nullptr.
  return w && w->generation == id >> SLOT_BITS ? w : nullptr;
}

Widget* face_widget(const Cell* face) {
  if (!face || !face->is(T_OBJECT)) return nullptr;
  const Cell* st = facet_of(face, words::state);
  if (!st || !st->is(T_BLOCK) || block::length(st) < 1) return nullptr;
  // The face's state block holds the widget handle in its first cell; update_face reads a change
  // mask from its second.
  return widget_of_handle(block::cell_at(st, 0));
}

Cell* facet_of(const Cell* face, uint32_t name) {
  if (!face || !face->is(T_OBJECT)) return nullptr;
  return object::value_of(face, name);
}

bool is_type(const Widget& w, uint32_t type_word) {
  return w.type && symbol::resolve(w.type) == symbol::resolve(type_word);
}

// The flags facet may be one word or a block of words. Non-word entries in a block are ignored,
// but any unknown word raises through flag_bit.
uint32_t face_flags(const Cell* face) {
  const Cell* flags = facet_of(face, words::flags);
  if (!flags) return 0;
  if (word_cell::is_word(flags)) return flag_bit(flags);
  if (!flags->is(T_BLOCK)) return 0;
  uint32_t bits = 0;
  for (int32_t i = 0; i < block::length(flags); i++) {
    const Cell* v = block::cell_at(flags, i);
    if (word_cell::is_word(v)) bits |= flag_bit(v);
  }
  return bits;
}

// Climbs parent links until it reaches a window. A chain with no window gives nullptr.
Widget* window_of(Widget& w) {
  Widget* at = &w;
  while (at && !is_window(*at)) at = parent_of(*at);
  return at;
}

// Sums offsets up to the window but excludes the window's own offset, so the result is relative to
// the window. For example, a child at 2x3 inside a panel at 10x5 gives 12x8.
void absolute(const Widget& w, float* x, float* y) {
  *x = *y = 0;
  for (const Widget* at = &w; at && !is_window(*at); at = parent_of(*at)) {
    *x += at->left;
    *y += at->top;
  }
}

Cell make_view(Cell* face, const Cell* parent_handle) {
  Widget* parent = widget_of_handle(parent_handle);
  int32_t parent_slot = parent ? slot_of(*parent) : -1;
  uint32_t face_bits = face_flags(face);
  Cell* offset = facet_of(face, words::offset);
  // A pair offset is rewritten in place as a point2D with the same values, so later reads of the
  // face see float coordinates.
  if (offset && offset->is(T_PAIR)) {
    float xy[2] = {float(pair::x_of(offset)), float(pair::y_of(offset))};
    point::make_at(offset, 2, xy);
  }
  uint32_t flags = widget_bits(face_bits);
  const Cell* size = facet_of(face, words::size);
  if (size && size->is(T_PAIR)) flags |= SIZE_PAIR;
  if (!is_true(facet_of(face, words::visible_q))) flags |= HIDDEN;
  if (!is_true(facet_of(face, words::enabled_q))) flags |= DISABLED;
  const Cell* type = facet_of(face, words::type);
  // Every check that may raise comes before the record exists.
  const Cell* rate = facet_of(face, words::rate);
  // rate_interval is called here only so that a bad rate raises before a slot is taken; its result
  // is not kept.
  if (rate && !rate->is(T_NONE)) rate_interval(rate);
  int32_t slot = allocate();
  Widget& w = table[size_t(slot)];
  w.live = true;
  w.type = type && word_cell::is_word(type) ? word_cell::symbol(type) : 0;
  w.flags = flags;
  w.parent = parent_slot;
  w.face = *face;
  w.text_override = values::none;
  float width, height;
  coordinates(size, &width, &height);
  w.ops = ops_for_type(w);
  // A window ignores its parent and offset: it sits at 0x0, has its offset facet reset to 0x0,
  // starts focused on itself and joins the list of windows.
  if (is_window(w)) {
    w.parent = -1;
    if (offset) pair::make_at(offset, 0, 0);
    w.left = w.top = 0;
    w.focused = slot;
    state().windows.push_back(slot);
    if (flags & FULL_SCREEN) state().full_screen = true;
  } else {
    coordinates(offset, &w.left, &w.top);
  }
  w.right = w.left + width;
  w.bottom = w.top + height;
  // The set-up may run Zol code (the helpers that make a widget's text); records
  // live in a deque, which never moves them as it grows, so `w` stays valid. When
  // it raises (a rich-text face's data the style dialect refuses) the record goes
  // again: no face holds its handle yet.
  try {
    // Taking the slot off the window list and releasing it leaves the table as it was, apart from
    // the slot's bumped generation.
    set_up_type(w);
  } catch (...) {
    std::erase(state().windows, slot);
    if (Widget* made = widget(slot)) release(*made);
    throw;
  }
  if (parent) {
    // The window's extents grow to cover the new widget's rectangle in window coordinates. For
    // example, a 4x2 child at absolute 12x8 raises extent_right to at least 16.
    if (Widget* win = window_of(w)) {
      float x, y;
      absolute(w, &x, &y);
      win->extent_left = std::min(win->extent_left, x);
      win->extent_top = std::min(win->extent_top, y);
      win->extent_right = std::max(win->extent_right, x + width);
      win->extent_bottom = std::max(win->extent_bottom, y + height);
      if (w.flags & SHOWS_CARET) win->caret_count++;
      // Focus goes to the first focusable widget created, as long as the window has no focus or is
      // still focused on itself.
      if ((win->focused < 0 || win->focused == slot_of(*win)) && (w.flags & FOCUSABLE))
        win->focused = slot;
    }
    build_image_cells(w);
  } else {
    // Without a parent, the record's own extents start as its size.
    w.extent_right = width;
    w.extent_bottom = height;
  }
  // The rate facet is read again, so a timer is only added after set-up has succeeded.
  rate = facet_of(face, words::rate);
  if (rate && !rate->is(T_NONE)) add_timer(slot, rate);
  Cell h;
  // The handle is built from the table entry at the slot just allocated.
  handle::make_at(&h, handle_value(table[size_t(slot)]), handle::WINDOW);
  return h;
}

void destroy(const Cell* face_cell) {
  // The face cell is copied because the recursive destroys below may change the cells that
  // face_cell points into.
  Cell face = *face_cell;
  Widget* w = face_widget(&face);
  // A pane may hold the face itself, or an ancestor: each widget goes once.
  if (!w || (w->flags & DESTROYING)) return;
  // The widget is flagged before its children are destroyed, so a pane that lists this face or an
  // ancestor ends the recursion at the flag check.
  w->flags |= DESTROYING;
  int32_t slot = slot_of(*w);
  const Cell* rate = facet_of(&face, words::rate);
  if (rate && !rate->is(T_NONE)) remove_timer(slot);
  remove_from_parent_list(&face, words::font);
  remove_from_parent_list(&face, words::para);
  Cell* pane = facet_of(&face, words::pane);
  if (pane && pane->is(T_BLOCK)) {
    // The pane block is copied so the loop iterates the same block even if a child's destruction
    // replaces the facet.
    Cell children = *pane;
    for (int32_t i = 0; i < block::length(&children); i++) {
      Cell child = *block::cell_at(&children, i);
      destroy(&child);
    }
  }
  // The widget is looked up again by slot after its children are gone, because running their
  // destruction may have released it already.
  w = widget(slot);
  if (!w) return;
  State& s = state();
  if (is_window(*w)) {
    std::erase(s.windows, slot);
    // When the current window goes, the most recently added remaining window becomes current; with
    // none left, current stays -1.
    if (s.current_window == slot) {
      s.current_window = -1;
      if (!s.windows.empty()) make_current(s.windows.back());
    }
  }
  if (s.hover == slot) s.hover = -1;
  if (s.capture == slot) s.capture = -1;
  std::erase(s.pressed, slot);
  release(*w);
  // Clearing the state facet means face_widget on this face finds no handle, so a later destroy or
  // update does nothing.
  if (Cell* st = facet_of(&face, words::state)) *st = values::none;
}

void destroy_all() {
  // Every live record is released, which bumps its generation, so every outstanding handle goes
  // stale.
  for (Widget& w : table)
    if (w.live) release(w);
  state().windows.clear();
}

void update_face(const Cell* face_cell) {
  Cell face = *face_cell;
  Widget* w = face_widget(&face);
  if (!w) return;
  int32_t slot = slot_of(*w);
  Cell* st = facet_of(&face, words::state);
  // The second cell of the state block is a bit mask of changed facets. A missing or non-integer
  // cell means there are no changes to apply.
  const Cell* mask_cell = block::length(st) > 1 ? block::cell_at(st, 1) : nullptr;
  uint32_t mask = mask_cell && mask_cell->is(T_INTEGER) ? uint32_t(cell::get_int(mask_cell)) : 0;
  // Taken before any handler runs: a handler that shows its face again (a frame
  // recolouring itself on focus) must not find the same changes still pending, or
  // a focus change would be applied again from inside its own focus event, without end.
  if (mask) *block::cell_at(st, 1) = values::integer(0);
  // Bit 16 restarts the timer: the old timer is removed and a new one is added only if rate is now
  // set.
  if (mask & (1u << 16)) {
    remove_timer(slot);
    const Cell* rate = facet_of(&face, words::rate);
    if (rate && !rate->is(T_NONE)) add_timer(slot, rate);
  }
  w = widget(slot);
  if (!w) return;
  float width = w->right - w->left, height = w->bottom - w->top;
  // Bit 1 moves the widget and keeps its width and height. Windows stay pinned at 0x0.
  if (mask & (1u << 1)) {
    coordinates(facet_of(&face, words::offset), &w->left, &w->top);
    if (is_window(*w)) w->left = w->top = 0;
    w->right = w->left + width;
    w->bottom = w->top + height;
  }
  // Bit 2 resizes the widget from the size facet and keeps its left and top.
  if (mask & (1u << 2)) {
    coordinates(facet_of(&face, words::size), &width, &height);
    w->right = w->left + width;
    w->bottom = w->top + height;
  }
  // The lambda captures w by reference, so it always acts on the record that w was last re-fetched
  // to.
  auto set_bit = [&](uint32_t bit, bool on) { w->flags = on ? w->flags | bit : w->flags & ~bit; };
  if (mask & (1u << 8)) set_bit(DISABLED, !is_true(facet_of(&face, words::enabled_q)));
  if (mask & (1u << 9)) set_bit(HIDDEN, !is_true(facet_of(&face, words::visible_q)));
  // Bit 10 applies only to windows: it moves focus to the widget of the face held in the selected
  // facet.
  if ((mask & (1u << 10)) && is_window(*w)) {
    Cell selected = *facet_of(&face, words::selected);
    if (Widget* target = face_widget(&selected)) set_focus(*target, *w);
  }
  // set_focus may run handlers that destroy this widget, so the slot is checked again.
  w = widget(slot);
  if (!w) return;
  // Bit 11 re-reads the flags facet but only updates ALL_OVER and PASSWORD; other flag changes
  // have no effect here.
  if (mask & (1u << 11)) {
    uint32_t bits = face_flags(&face);
    set_bit(ALL_OVER, bits & F_ALL_OVER);
    set_bit(PASSWORD, bits & F_PASSWORD);
  }
  // Image cells are rebuilt when bit 4 or a resize (bit 2) is present, since the cells cover the
  // widget's rectangle.
  if (mask & ((1u << 4) | (1u << 2))) build_image_cells(*w);
  w->ops->update(*w);
  w = widget(slot);
  if (w) mark_dirty(w);
  st = facet_of(&face, words::state);
  // The mask is cleared once more at the end, so bits set while the handlers above ran do not stay
  // pending.
  if (st && st->is(T_BLOCK) && block::length(st) > 1) *block::cell_at(st, 1) = values::integer(0);
}

void draw_tree(Widget& window) {
  State& s = state();
  // The window is drawn at the grid's origin, clipped to the whole grid.
  screen::Clip all{0, 0, s.grid.width, s.grid.height};
  draw_widget(window, 0, 0, all);
}

// The marker is registered with the collector, so the face and text_override cells that records
// hold in C++ stay alive.
void init_widgets() { collector::keep(mark_widgets); }

}  // namespace zol::view::backend
