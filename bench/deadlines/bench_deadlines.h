#pragma once

// The cases of bench_deadlines. Each reads its own "--name value" options (argv[0] is the case
// name) and answers the exit status: 0 when every result was right, 1 when not, 2 on bad options.
namespace deadlines_bench {

// 100,000 business-time due dates by the time library and by the minute-by-minute count.
int run_due_dates(int argc, char** argv);

// "timers": tasks due at one instant; with the clock just past it, the deadline sweeper and the
// notification producer run until every overdue notification exists (target: within 2 s of the
// instant, the sweep period included). Baseline: as many notification rows by one prepared
// INSERT in one transaction.
int run_timers(int argc, char** argv);

// "unread-count": notifications over people in a file database; p50 and p99 of
// GET /api/notifications/unread-count against GET /api/health in the same run (target: p99 < 5
// ms).
int run_unread_count(int argc, char** argv);

}  // namespace deadlines_bench
