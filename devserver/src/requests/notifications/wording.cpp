/*
 * Builds the title and body of each notification in Portuguese and turns stored due instants into
 * readable text. The wording functions share one opening phrase and add what happened to the task,
 * while a mention is phrased on its own. None of them keeps state or reads the database. Due dates
 * are inserted exactly as received, so a caller wanting the readable form passes the stored text
 * through due_text first.
 */
#include "requests/notifications/wording.h"

#include <chrono>

#include "db/clock.h"
#include "worktime/worktime.h"

namespace requests::notifications {
namespace {

// Keeps the last two decimal digits with a leading zero: 7 gives "07" and 123 gives "23".
std::string two_digits(unsigned value) {
    return std::string{static_cast<char>('0' + value / 10 % 10),
                       static_cast<char>('0' + value % 10)};
}

std::string in_quotes(std::string_view text) {
    return "“" + std::string{text} + "”";
}

// Gives only the subject of a sentence, so each caller adds the verb with a leading space and the
// final full stop.
std::string task_of(std::string_view task, std::string_view number) {
    return "A tarefa " + in_quotes(task) + " da solicitação " + std::string{number};
}

}  // namespace

Wording assigned_wording(std::string_view task, std::string_view number, bool shared) {
    return Wording{
        "Nova tarefa: " + std::string{task},
        task_of(task, number) +
            (shared
                 ? " está disponível para você e outras pessoas; quem assumir primeiro a executa."
                 : " foi atribuída a você.")};
}

Wording transferred_wording(std::string_view task, std::string_view number,
                            std::string_view actor) {
    std::string body = task_of(task, number) + " foi transferida para você";
    // An unknown actor drops the "por" phrase, and the full stop added below closes the sentence
    // either way.
    if (!actor.empty()) {
        body += " por " + std::string{actor};
    }
    return Wording{"Tarefa transferida: " + std::string{task}, body + "."};
}

Wording approaching_wording(std::string_view task, std::string_view number, std::string_view due) {
    return Wording{"Prazo se aproximando: " + std::string{task},
                   task_of(task, number) + " vence em " + std::string{due} + "."};
}

Wording overdue_wording(std::string_view task, std::string_view number, std::string_view due) {
    return Wording{"Prazo vencido: " + std::string{task},
                   task_of(task, number) + " venceu em " + std::string{due} + "."};
}

Wording mention_wording(std::string_view author, std::string_view number) {
    const std::string who = author.empty() ? std::string{"Alguém"} : std::string{author};
    return Wording{
        "Você foi mencionado na solicitação " + std::string{number},
        who + " mencionou você em um comentário da solicitação " + std::string{number} + "."};
}

std::string due_text(std::string_view zone, std::string_view due_at) {
    const std::optional<db::Clock::time_point> due = db::parse_time_text(due_at);
    if (!due) {
        return std::string{due_at};
    }
    // The organisation's wall clock; UTC, said so, for a zone the time library does not know.
    const std::optional<worktime::WallClock> local = worktime::wall_clock_of(zone, *due);
    // Both branches count seconds from the epoch, so the calendar arithmetic below serves local
    // time and UTC alike.
    const std::chrono::seconds wall =
        local ? local->time_since_epoch()
              : std::chrono::floor<std::chrono::seconds>(due->time_since_epoch());
    // Floor rounds towards the past even before 1970, keeping the time of day between 0 and 24
    // hours. Seconds are cut, not rounded: 09:05:40 reads 09:05.
    const auto day = std::chrono::floor<std::chrono::days>(wall);
    const std::chrono::year_month_day date{std::chrono::sys_days{day}};
    const std::chrono::hh_mm_ss time{std::chrono::floor<std::chrono::minutes>(wall - day)};
    return two_digits(static_cast<unsigned>(date.day())) + "/" +
           two_digits(static_cast<unsigned>(date.month())) + "/" +
           std::to_string(static_cast<int>(date.year())) + " às " +
           two_digits(static_cast<unsigned>(time.hours().count())) + ":" +
           two_digits(static_cast<unsigned>(time.minutes().count())) + (local ? "" : " (UTC)");
}

}  // namespace requests::notifications
