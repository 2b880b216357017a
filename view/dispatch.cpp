// Input dispatch of the terminal UI: decoded keys go to the focused widget, mouse
// reports to the widget under the pointer (with over and away, click and
// double-click, wheel steps), cursor reports re-anchor the inline UI; every event
// reaches the faces through system/view/awake.
#include <algorithm>
#include <optional>

#include "interpreter/interpreter.h"
#include "platform/terminal.h"
#include "runtime/collector/collector.h"
#include "runtime/core/callback.h"
#include "runtime/core/context.h"
#include "runtime/core/halt.h"
#include "runtime/core/root.h"
#include "runtime/core/stack.h"
#include "runtime/core/symbol.h"
#include "runtime/core/values.h"
#include "runtime/core/words.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/object.h"
#include "runtime/memory/memory.h"
#include "view/backend.h"
#include "view/event.h"
#include "view/input.h"

namespace zol::view::backend {
namespace {

platform::keys::Decoder decoder;

// While the UI has the terminal, an actor that never ends would leave no way out:
// raw mode reads Ctrl+C as a key, and no key is read while the actor runs. For an
// actor's time Ctrl+C sends SIGINT again and the interrupt is served as a halt,
// which the actor's do-safe turns into the end of the event loop. The modes and
// the signal's action are put back however the actor ends.
struct ActorRun {
  std::optional<halt::Stoppable> stoppable;
  bool key_was_on = false;
  explicit ActorRun(bool ui_active) {
    if (!ui_active) return;
    stoppable.emplace();
    key_was_on = platform::terminal::set_interrupt_key(true);
  }
  ~ActorRun() {
    if (stoppable) platform::terminal::set_interrupt_key(key_was_on);
  }
  ActorRun(const ActorRun&) = delete;
  ActorRun& operator=(const ActorRun&) = delete;
};

// Two releases closer than this make a double click.
constexpr int64_t DOUBLE_CLICK_MS = 500;

// system/view/awake, read at every event (a script may replace it); nullptr when
// it holds no function.
Cell* awake_function() {
  Cell* view = view_object();
  Cell* fn = view ? object::value_of(view, words::awake) : nullptr;
  return fn && (fn->is(T_FUNCTION) || fn->is(T_ROUTINE) || fn->is(T_NATIVE)) ? fn : nullptr;
}

// The block every event is evaluated as, [awake event false none], with the
// function value itself at its head. One block serves every event of a start-up:
// it is filled afresh for each, and an event dispatched by an actor's nested loop
// may fill it again while an outer call runs, since a call has taken its
// arguments from the block before its body runs. The root block keeps it, and so
// its node, which the copy of its cell here names, never moves.
enum FrameCell : int32_t { FRAME_FUNCTION, FRAME_EVENT, FRAME_WITH, FRAME_FACE, FRAME_CELLS };
Cell frame;
uint32_t frame_generation = 0;

Cell event_frame(const Cell& fn, const Cell& event) {
  if (frame_generation != words::generation) {
    // Made on the native stack, which the collector scans, until the root block
    // holds it.
    Cell made;
    block::make_at(&made, FRAME_CELLS);
    for (int32_t i = 0; i < FRAME_CELLS; i++) block::append(&made, &values::none);
    *memory::alloc_tail_cell(runtime::root_block) = made;
    frame = made;
    frame_generation = words::generation;
  }
  Cell* cells = block::cell_at(&frame, 0);
  cells[FRAME_FUNCTION] = fn;
  cells[FRAME_EVENT] = event;
  cells[FRAME_WITH] = values::false_value;
  cells[FRAME_FACE] = values::none;
  return frame;
}

// A dispatch record lives as long as its event's call, however the call ends.
struct RecordScope {
  uint32_t id;
  explicit RecordScope(const event::Record& r) : id(event::open_record(r)) {}
  ~RecordScope() { event::close_record(id); }
  RecordScope(const RecordScope&) = delete;
  RecordScope& operator=(const RecordScope&) = delete;
};

bool is_done(const Cell& result) {
  return result.is(T_WORD) &&
         symbol::resolve(word_cell::symbol(&result)) == symbol::resolve(words::done);
}

// --- hit testing ---------------------------------------------------------------------------

struct Hit {
  int32_t slot;
  float x, y;   // relative to the widget
};

bool contains(const Widget& w, float x, float y) {
  return x >= w.left && x < w.right && y >= w.top && y < w.bottom;
}

// The path from `root` down to the deepest widget under (x, y), root first; x, y
// relative to root.
std::vector<Hit> hit_path(int32_t root, float x, float y) {
  std::vector<Hit> path;
  Widget* at = widget(root);
  if (!at) return path;
  path.push_back({root, x, y});
  for (;;) {
    const Cell* pane = facet_of(&at->face, words::pane);
    if (!pane || !pane->is(T_BLOCK)) break;
    Widget* found = nullptr;
    for (int32_t i = block::length(pane); i-- > 0;) {
      Cell face = *block::cell_at(pane, i);
      Widget* child = face_widget(&face);
      if (child && child->parent == slot_of(*at) && !(child->flags & HIDDEN) && contains(*child, x, y)) {
        found = child;
        break;
      }
    }
    if (!found) break;
    x -= found->left;
    y -= found->top;
    path.push_back({slot_of(*found), x, y});
    at = found;
  }
  return path;
}

bool is_ancestor(int32_t ancestor, int32_t of) {
  for (Widget* w = widget(of); w; w = widget(w->parent))
    if (w->parent == ancestor) return true;
  return false;
}

bool is_sibling(int32_t a, int32_t b) {
  Widget* wa = widget(a);
  Widget* wb = widget(b);
  return wa && wb && wa->parent == wb->parent;
}

// Calls the widget's own handler, then, unless an actor destroyed the widget
// meanwhile, the faces.
int handler_then_awake(int32_t slot, uint32_t type, const DispatchPoint& at, uint32_t flags,
                       bool to_faces) {
  Widget* w = widget(slot);
  if (!w || (w->flags & DISABLED)) return 0;
  uint32_t generation = w->generation;
  w->ops->handle(*w, type, at);
  w = widget(slot);
  if (!to_faces || !w || w->generation != generation) return 0;
  return awake(*w, type, at, flags);
}

DispatchPoint point(float x, float y) {
  DispatchPoint p;
  p.x = x;
  p.y = y;
  return p;
}

// --- keys -----------------------------------------------------------------------------------

void send_key(const input::Item& item) {
  State& s = state();
  Widget* window = widget(s.current_window);
  if (!window || item.key == 0) return;
  int32_t slot = window->focused >= 0 ? window->focused : s.current_window;
  Widget* target = widget(slot);
  if (!target || (target->flags & DISABLED)) return;
  uint32_t generation = target->generation;
  DispatchPoint at;
  at.key = item.key;
  uint32_t flags = input::key_flags(item);
  if (awake(*target, event::T_KEY_DOWN, at, flags)) return;
  target = widget(slot);
  if (!target || target->generation != generation) return;
  if (awake(*target, event::T_KEY, at, flags)) return;
  target = widget(slot);
  if (!target || target->generation != generation) return;
  target->ops->handle(*target, event::T_KEY, at);
}

// --- the mouse -------------------------------------------------------------------------------

// The deepest enabled widget of the path that has a face: the one widget whose
// faces hear a button or wheel event (awake bubbles to the parents' actors itself).
int32_t face_target(const std::vector<Hit>& path) {
  for (size_t i = path.size(); i-- > 0;) {
    Widget* w = widget(path[i].slot);
    if (w && w->face.is(T_OBJECT) && !(w->flags & DISABLED)) return int32_t(i);
  }
  return -1;
}

// The captured widget keeps the pointer wherever it goes: it is away whenever the
// hover is neither it nor inside it, also when the pointer jumped there past the
// widgets between (a fast mouse on a terminal skips cells), where no `away` is told.
void mark_capture_away(int32_t hover) {
  State& s = state();
  Widget* capture = widget(s.capture);
  if (!capture) return;
  bool on_it = hover == s.capture || is_ancestor(s.capture, hover);
  capture->flags = on_it ? capture->flags & ~POINTER_AWAY : capture->flags | POINTER_AWAY;
}

void capture_up(uint32_t type, uint32_t flags, float x, float y) {
  State& s = state();
  Widget* capture = widget(s.capture);
  if (!capture || !(capture->flags & POINTER_AWAY)) return;
  float cx, cy;
  absolute(*capture, &cx, &cy);
  handler_then_awake(s.capture, type, point(x - cx, y - cy), flags, true);
}

// `read_ms` is when the event's bytes were read, not when it is handled: a slow
// handler of the first click must not turn a quick second click into a single one.
void button(uint32_t type, float x, float y, uint32_t flags, int64_t read_ms) {
  State& s = state();
  bool press = type == event::T_DOWN || type == event::T_MID_DOWN || type == event::T_ALT_DOWN;
  if (press) {
    s.capture = s.hover;
    mark_capture_away(s.hover);
  }
  std::vector<Hit> path = hit_path(s.current_window, x, y);
  if (path.empty()) return;
  int target = face_target(path);
  // Widget handlers, deepest first.
  for (size_t i = path.size(); i-- > 0;) {
    handler_then_awake(path[i].slot, type, point(path[i].x, path[i].y), flags, false);
    if (type == event::T_DOWN) s.pressed.push_back(path[i].slot);
  }
  if (target >= 0) {
    Widget* w = widget(path[size_t(target)].slot);
    if (w) awake(*w, type, point(path[size_t(target)].x, path[size_t(target)].y), flags);
  }
  if (type != event::T_UP) return;
  bool double_click = s.click_state == 2 && read_ms - s.click_ms < DOUBLE_CLICK_MS;
  for (size_t i = path.size(); i-- > 0;) {
    int32_t slot = path[i].slot;
    if (std::find(s.pressed.begin(), s.pressed.end(), slot) == s.pressed.end()) continue;
    DispatchPoint at = point(path[i].x, path[i].y);
    bool faces = int(i) == target;
    handler_then_awake(slot, event::T_CLICK, at, flags, faces);
    if (double_click) handler_then_awake(slot, event::T_DBL_CLICK, at, flags, faces);
  }
  if (double_click) s.click_state = 10;
  Widget* deepest = widget(path.back().slot);
  Widget* window = widget(s.current_window);
  if (deepest && window && (deepest->flags & FOCUSABLE) && !(deepest->flags & FOCUSED))
    set_focus(*deepest, *window);
  capture_up(type, flags, x, y);
  s.capture = -1;
  s.pressed.clear();
  s.click_state = s.click_state == 10 ? 0 : 2;
  s.click_ms = read_ms;
}

void over(float x, float y, uint32_t flags) {
  State& s = state();
  std::vector<Hit> path = hit_path(s.current_window, x, y);
  if (path.empty()) return;
  int32_t deepest = path.back().slot;
  if (s.hover < 0) {
    for (const Hit& h : path) handler_then_awake(h.slot, event::T_OVER, point(h.x, h.y), flags, true);
  } else if (deepest != s.hover) {
    int32_t old = s.hover;
    mark_capture_away(deepest);
    if (is_ancestor(deepest, old) || is_sibling(deepest, old)) {
      if (Widget* w = widget(old)) {
        float ax, ay;
        absolute(*w, &ax, &ay);
        handler_then_awake(old, event::T_OVER, point(s.hover_x - ax, s.hover_y - ay),
                           flags | event::AWAY, true);
      }
    }
    if (is_ancestor(old, deepest) || is_sibling(deepest, old))
      handler_then_awake(deepest, event::T_OVER, point(path.back().x, path.back().y), flags, true);
  } else if (Widget* w = widget(deepest); w && (w->flags & ALL_OVER)) {
    handler_then_awake(deepest, event::T_OVER, point(path.back().x, path.back().y), flags, true);
  }
  if (flags & event::DOWN) {
    Widget* capture = widget(s.capture);
    if (capture && capture->flags & POINTER_AWAY && capture->flags & ALL_OVER) {
      float cx, cy;
      absolute(*capture, &cx, &cy);
      handler_then_awake(s.capture, event::T_OVER, point(x - cx, y - cy), flags, true);
    }
  }
  s.hover = deepest;
  s.hover_x = x;
  s.hover_y = y;
}

void wheel(float step, float x, float y, uint32_t flags) {
  std::vector<Hit> path = hit_path(state().current_window, x, y);
  int target = face_target(path);
  if (target < 0) return;
  DispatchPoint at = point(path[size_t(target)].x, path[size_t(target)].y);
  at.wheel = step;
  if (Widget* w = widget(path[size_t(target)].slot)) awake(*w, event::T_WHEEL, at, flags);
}

void mouse(const input::Item& item, int64_t read_ms) {
  State& s = state();
  input::Mouse m = input::mouse_of(item.code);
  float x = float(item.column - 1);
  float y = float(item.row - (s.full_screen ? 0 : s.origin_row) - 1);
  if (m.base <= 2) {
    if (s.last_released != item.release) {
      s.last_released = item.release;
      uint32_t type = uint32_t(m.base * 2) + (item.release ? 2u : 1u);
      button(type, x, y, m.modifiers, read_ms);
    } else {
      over(x, y, m.modifiers | event::DOWN);
    }
  } else if (m.base == 3) {
    over(x, y, m.modifiers);
  } else if (m.base == 4 || m.base == 5) {
    wheel(m.base == 4 ? 1.0f : -1.0f, x, y, m.modifiers);
  }
}

void dispatch(const std::vector<input::Item>& items, int64_t read_ms) {
  State& s = state();
  for (const input::Item& item : items) {
    switch (item.kind) {
      case input::Kind::KEY: send_key(item); break;
      case input::Kind::MOUSE: mouse(item, read_ms); break;
      case input::Kind::CURSOR:
        s.origin_row = item.row - 1;
        s.origin_column = item.column - 1;
        s.cursor_report_pending = false;
        break;
    }
  }
}

}  // namespace

int awake(Widget& w, uint32_t type, const DispatchPoint& at, uint32_t flags) {
  if (!w.face.is(T_OBJECT)) return 0;
  Cell* fn = awake_function();
  if (!fn) return 0;
  event::Record r;
  r.face = w.face;
  r.x = at.x;
  r.y = at.y;
  r.key = at.key;
  r.wheel = at.wheel;
  RecordScope record(r);
  Cell code = event_frame(*fn, event::backend_event(type, record.id, flags));
  Cell result = values::none;
  Cell* saved_top = stack::top;
  {
    ActorRun run{state().active};
    // An error leaving awake ends only this event. Any other exit (a break, a
    // return, a throw, a halt) goes on to the code around the event loop, as it
    // would from any function call, and the loop gives the terminal back as it
    // passes.
    stack::try_run([&] { result = interpreter::do_block_hook(&code); });
  }
  stack::top = saved_top;
  return is_done(result) ? 1 : 0;
}

int send_to_widget(Widget& w, uint32_t type, const DispatchPoint& at, uint32_t flags) {
  return handler_then_awake(slot_of(w), type, at, flags, true);
}

void set_focus(Widget& w, Widget& window) {
  int32_t slot = slot_of(w), window_slot = slot_of(window);
  // Focus events tell of a change: a widget that holds the focus already hears
  // none, so a focus actor that shows its window again does not call itself.
  if (window.focused == slot && (w.flags & FOCUSED)) return;
  if (Widget* old = widget(window.focused); old && window.focused != slot) {
    int32_t old_slot = window.focused;
    old->flags &= ~FOCUSED;
    handler_then_awake(old_slot, event::T_UNFOCUS, {}, 0, true);
  }
  Widget* win = widget(window_slot);
  Widget* target = widget(slot);
  if (!win || !target) return;
  win->focused = slot;
  target->flags |= FOCUSED;
  // Focus changes a widget's look (reverse video, the caret, a list's highlight).
  mark_dirty(target);
  handler_then_awake(slot, event::T_FOCUS, {}, 0, true);
}

void process_input(const uint8_t* bytes, size_t n, bool resized) {
  if (resized) resize();
  decoder.feed(bytes, n);
  process_pending(now_ms());
}

void process_pending(int64_t now) {
  std::vector<input::Item> items;
  decoder.process(now, items);
  dispatch(items, now);
}

void take_cursor_reports(const uint8_t* bytes, size_t n) {
  decoder.feed(bytes, n);
  std::vector<input::Item> items;
  int64_t now = now_ms();
  decoder.process(now, items);
  std::erase_if(items, [](const input::Item& i) { return i.kind != input::Kind::CURSOR; });
  dispatch(items, now);
}

bool input_waiting() { return decoder.settles_in_time(); }

void clear_input() { decoder.clear(); }

}  // namespace zol::view::backend
