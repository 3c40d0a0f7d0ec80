// The scheduler fires due events in time order, ties in the order their models were
// added, whether it keeps its earliest event or looks through all of them at every
// event (KELVARA_VB_SCHEDULER_SCAN): both fire the same events at the same cycles.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "scheduler.hpp"

namespace {

using Fired = std::vector<std::pair<char, vb::Cycle>>;

// A model that records its firings and may act on the scheduler when it fires.
class Event : public vb::Timed {
 public:
  Event(char name, Fired& fired) : name_(name), fired_(fired) {}
  void fire(vb::Cycle due) override {
    fired_.emplace_back(name_, due);
    // The firing is logged before the hook runs, so the log keeps its order whatever the hook goes
    // on to schedule.
    if (on_fire) on_fire();
  }
  std::function<void()> on_fire;

 private:
  char name_;
  // One log is shared by all events of a run, so the order of its entries is the firing order
  // across events. It must outlive the events that refer to it.
  Fired& fired_;
};

struct Case {
  const char* name;
  // Schedules events a, b, c (added in that order) and advances time.
  std::function<void(vb::Scheduler&, Event&, Event&, Event&)> run;
  Fired expected;
};

// The table is built on the first call and then kept, so the parameter range and the test bodies
// index the same rows.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"ties fire in the order added",
       [](vb::Scheduler& s, Event& a, Event& b, Event& c) {
         // Scheduled in the reverse of the order added: breaking ties by the order of the schedule
         // calls would give c, b, a.
         s.schedule(&c, 10);
         s.schedule(&b, 10);
         s.schedule(&a, 10);
         s.advance(10);
       },
       {{'a', 10}, {'b', 10}, {'c', 10}}},
      {"the earliest moved later lets the next one fire first",
       [](vb::Scheduler& s, Event& a, Event& b, Event&) {
         s.schedule(&a, 5);
         s.schedule(&b, 8);
         // Replaces a's cycle 5 instead of adding a second firing. The advance to 9 then reaches
         // only b at 8, and a waits for the advance to 12.
         s.schedule(&a, 12);
         s.advance(9);
         s.advance(12);
       },
       {{'b', 8}, {'a', 12}}},
      {"the earliest moved earlier stays first",
       [](vb::Scheduler& s, Event& a, Event& b, Event&) {
         s.schedule(&b, 5);
         s.schedule(&a, 7);
         s.schedule(&b, 3);
         s.advance(7);
       },
       {{'b', 3}, {'a', 7}}},
      {"a later-added event moved to the earliest cycle waits for an earlier-added one",
       [](vb::Scheduler& s, Event& a, Event&, Event& c) {
         s.schedule(&c, 6);
         s.schedule(&a, 9);
         // This ties a with c, which is the earliest at that point. A kept earliest that gives way
         // only to a strictly smaller cycle would wrongly fire c first.
         s.schedule(&a, 6);
         s.advance(6);
       },
       {{'a', 6}, {'c', 6}}},
      {"the earliest cancelled never fires",
       [](vb::Scheduler& s, Event& a, Event& b, Event& c) {
         s.schedule(&a, 4);
         s.schedule(&b, 6);
         s.schedule(&c, 5);
         s.cancel(&a);
         s.advance(6);
       },
       {{'c', 5}, {'b', 6}}},
      {"an event scheduled while another fires, at that cycle, fires in the same advance",
       [](vb::Scheduler& s, Event& a, Event& b, Event& c) {
         // The hook runs inside the advance below, while cycle 2 is being served, so the scheduler
         // has to look for due events again after each firing to find c at 2 and b at 3.
         a.on_fire = [&] {
           s.schedule(&c, 2);
           s.schedule(&b, 3);
         };
         s.schedule(&a, 2);
         s.advance(3);
       },
       {{'a', 2}, {'c', 2}, {'b', 3}}},
      {"an event rescheduling itself while it fires",
       [](vb::Scheduler& s, Event& a, Event& b, Event&) {
         int left = 2;
         // The count is the lambda's own copy, kept between firings: a fires at 1 and 5,
         // rescheduling itself each time, and at 9 finds the count at 0 and stops. The expected
         // cycles need now() to be the due cycle during a firing, not the target of 20.
         a.on_fire = [&s, &a, left]() mutable {
           if (left-- > 0) s.schedule(&a, s.now() + 4);
         };
         s.schedule(&a, 1);
         s.schedule(&b, 6);
         s.advance(20);
       },
       {{'a', 1}, {'a', 5}, {'b', 6}, {'a', 9}}},
  };
  return table;
}

Fired run_case(const Case& c, bool scan) {
  Fired fired;
  Event a('a', fired), b('b', fired), cc('c', fired);
  vb::Scheduler scheduler;
  // Set before any event is added, so the whole run uses one way of searching.
  scheduler.set_scan_every_event(scan);
  scheduler.add(&a);
  scheduler.add(&b);
  scheduler.add(&cc);
  c.run(scheduler, a, b, cc);
  return fired;
}

class SchedulerOrder : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SchedulerOrder, FiresInTimeThenAddedOrder) {
  const Case& c = cases()[GetParam()];
  EXPECT_EQ(run_case(c, false), c.expected) << c.name;
  EXPECT_EQ(run_case(c, true), c.expected) << c.name << " (scanning at every event)";
}

INSTANTIATE_TEST_SUITE_P(Cases, SchedulerOrder, ::testing::Range<std::size_t>(0, cases().size()));

TEST(Scheduler, NextDueIsTheEarliestEventOnceTheEarliestChanged) {
  Fired fired;
  Event a('a', fired), b('b', fired);
  vb::Scheduler scheduler;
  scheduler.add(&a);
  scheduler.add(&b);
  scheduler.schedule(&a, 100);
  scheduler.schedule(&b, 300);
  EXPECT_EQ(scheduler.next_due(), 100u);
  // Moving the kept earliest from 100 to 500 leaves b at 300 as the minimum, so the answer can't
  // simply follow the event that was moved.
  scheduler.schedule(&a, 500);
  EXPECT_EQ(scheduler.next_due(), 300u);
  scheduler.cancel(&b);
  EXPECT_EQ(scheduler.next_due(), 500u);
  scheduler.cancel(&a);
  EXPECT_EQ(scheduler.next_due(), vb::kNever);
  // Goes past 100, 300 and 500, so any entry left over from a move or a cancel would show up in
  // the log.
  scheduler.advance(1000);
  EXPECT_TRUE(fired.empty());
}

}  // namespace
