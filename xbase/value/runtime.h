// xb::Runtime: the state of one run of the runtime — SET options, the clock and
// the state of other modules (variables, data sessions, presenter), which they
// attach as extensions. Everything runs on one thread; code reaches the current
// runtime through xb::rt(). Tests create a fresh one with RuntimeScope.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>

namespace xb {

enum class DateFormat { American, Ansi, British, French, German, Italian, Japan, Taiwan, Usa, Mdy, Dmy, Ymd, Short, Long };

// The SET options that formatting and comparison depend on. Data options that
// belong to a data session live with the session.
struct SetOptions {
  DateFormat date = DateFormat::American;
  bool century = false;
  int hours = 12;          // 12 or 24
  bool seconds = true;
  char point = '.';
  char separator = ',';
  int decimals = 2;
  std::string currency = "$";          // SET CURRENCY TO: the symbol
  bool currencyLeft = true;            // SET CURRENCY LEFT (else RIGHT, after the amount)
  std::string nullDisplay = ".NULL.";  // SET NULLDISPLAY TO
  bool keycompWindows = true;          // SET KEYCOMP TO WINDOWS (else DOS)
  bool escape = true;                  // SET ESCAPE: Escape interrupts a program
  bool exact = false;
  bool ansi = false;       // SQL string comparison padding
  bool nearSeek = false;   // SET NEAR
  bool deleted = false;    // SET DELETED
  bool safety = true;
  bool multilocks = false;
  int reprocess = 0;       // SET REPROCESS: 0 = the default retry, -1 forever (bounded by us), n attempts
  char mark = 0;           // SET MARK TO: 0 = the date format's own separator
  int fdow = 1;            // first day of the week, 1 = Sunday
  int fweek = 1;           // first week of the year rule
  int centuryBase = 19;    // SET CENTURY TO: the century of two-digit years at or past the rollover
  int rollover = -1;       // SET CENTURY ... ROLLOVER: -1 = the current year's last two digits + 50
  int memowidth = 50;      // SET MEMOWIDTH
  int strictdate = 1;      // SET STRICTDATE TO 0 | 1 | 2
  // SET COLLATE: the sequence <, >, <=, >= on text, new index tags and SQL
  // ordering use ("MACHINE", "GENERAL", "SLOVAK", "CZECH"); a data-session option.
  std::string collate = "MACHINE";
};

// The one clock of the runtime. now() is local wall time as a datetime
// (milliseconds since Julian day 0). A test fixes it or lets it move from a start.
class Clock {
 public:
  int64_t now() const;
  void useSystem() { mode_ = Mode::System; }
  void setFixed(int64_t datetime) { mode_ = Mode::Fixed; base_ = datetime; }
  // Starts at `datetime` and moves on with the real time.
  void setMoving(int64_t datetime);
  bool isSystem() const { return mode_ == Mode::System; }

 private:
  enum class Mode { System, Fixed, Moving } mode_ = Mode::System;
  int64_t base_ = 0;
  int64_t startedMono_ = 0;
};

class Runtime {
 public:
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  SetOptions set;
  Clock clock;

  // State of another module, created on first use: rt().ext<VarStore>().
  template <class T>
  T& ext() {
    auto it = ext_.find(typeid(T));
    if (it == ext_.end()) it = ext_.emplace(typeid(T), Holder(new T(), [](void* p) { delete static_cast<T*>(p); })).first;
    return *static_cast<T*>(it->second.get());
  }
  template <class T>
  T* findExt() {
    auto it = ext_.find(typeid(T));
    return it == ext_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  using Holder = std::unique_ptr<void, void (*)(void*)>;
  std::unordered_map<std::type_index, Holder> ext_;
};

// The current runtime. A process has a default one until a scope replaces it.
Runtime& rt();

// Makes a fresh runtime current for its lifetime and restores the previous one.
class RuntimeScope {
 public:
  RuntimeScope();
  ~RuntimeScope();
  RuntimeScope(const RuntimeScope&) = delete;
  RuntimeScope& operator=(const RuntimeScope&) = delete;
  Runtime& runtime() { return *mine_; }

 private:
  std::unique_ptr<Runtime> mine_;
  Runtime* previous_;
};

// Saves SET options on construction and puts them back on destruction.
class SetGuard {
 public:
  SetGuard() : saved_(rt().set) {}
  ~SetGuard() { rt().set = saved_; }
  SetGuard(const SetGuard&) = delete;
  SetGuard& operator=(const SetGuard&) = delete;

 private:
  SetOptions saved_;
};

}  // namespace xb
