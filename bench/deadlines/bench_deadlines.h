#pragma once

// The cases of bench_deadlines. Each reads its own "--name value" options (argv[0] is the case
// name) and answers the exit status: 0 when every result was right, 1 when not, 2 on bad options.
namespace deadlines_bench {

// 100,000 business-time due dates by the time library and by the minute-by-minute count.
int run_due_dates(int argc, char** argv);

}  // namespace deadlines_bench
