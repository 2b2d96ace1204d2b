// The rows the subsystems hand over: the check that refuses a broken table
// at start-up, and the arguments each body receives in its own struct.
#include <gtest/gtest.h>

#include "payloads.h"
#include "recording_host.h"

using namespace qor;
using namespace qor::testing;

namespace {

// Returns a reference so a spoil edits the vector in place. It throws on an unknown name so a
// renamed row fails loudly.
Command& row_named(std::vector<Command>& rows, std::string_view name) {
    for (auto& row : rows)
        if (row.name == name) return row;
    throw std::runtime_error("no row " + std::string(name));
}

}  // namespace

TEST(CommandRows, TheSubsystemsRowsPassTheCheck) {
    const auto rows = command_rows();
    // The subsystems hand over exactly 48 rows; adding or removing a command means updating this
    // count.
    EXPECT_EQ(rows.size(), 48u);
    auto checked = check_command_rows(rows);
    EXPECT_TRUE(checked) << checked.error();
}

TEST(CommandRows, ABrokenTableIsRefusedWithWhatIsWrong) {
    struct Case {
        std::string label;
        std::function<void(std::vector<Command>&)> spoil;
        std::string problems;
    };
    // The check's error text must name the row and the key exactly.
    const std::vector<Case> cases{
        {"a name given twice", [](auto& rows) { rows.push_back(row_named(rows, "open_link")); },
         "`open_link` is given twice"},
        {"a key read twice",
         [](auto& rows) {
             auto& row = row_named(rows, "move_saves");
             // move_saves' first argument reads "install", so copying it makes that key read
             // twice.
             row.args.push_back(row.args.front());
         },
         "`move_saves` reads `install` twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Fresh rows each case, so one spoil never leaks into the next case.
        auto rows = command_rows();
        c.spoil(rows);
        auto checked = check_command_rows(rows);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), c.problems);
    }
}

namespace {

// One argument of every kind the bridge reads.
struct EveryKind {
    std::string text;
    std::optional<std::string> maybeText;
    bool flag = false;
    std::optional<bool> maybeFlag;
    std::optional<std::vector<std::string>> list;
    State state;
    Plan plan;
    Request req;
    ReportForm form;
};

// The body copies its arguments into `seen`, which the caller shares, so the test can inspect what
// the reader built.
Command every_kind_row(std::shared_ptr<std::optional<EveryKind>> seen) {
    CommandRows rows;
    rows.add<EveryKind>({
        .name = "every_kind",
        .route = Route::Sync,
        .args = {arg("text", &EveryKind::text), arg("maybeText", &EveryKind::maybeText), arg("flag", &EveryKind::flag),
                 arg("maybeFlag", &EveryKind::maybeFlag), arg("list", &EveryKind::list),
                 arg("state", &EveryKind::state), arg("plan", &EveryKind::plan), arg("req", &EveryKind::req),
                 arg("form", &EveryKind::form)},
        .body = [seen](const EveryKind& args, CommandContext&) -> Result<Json> {
            *seen = args;
            return Json(nullptr);
        },
    });
    return rows.commands.front();
}

}  // namespace

TEST(CommandRows, EachKeyReachesItsMemberTypedAndOptionalsMayBeLeftOut) {
    auto seen = std::make_shared<std::optional<EveryKind>>();
    const Command command = every_kind_row(seen);
    EXPECT_EQ(command.args.size(), 9u);
    RecordingHost host;
    CommandContext context{host, std::make_shared<Running>()};
    // `seen` is cleared first so a value from an earlier run cannot pass. The lambda answers the
    // reader's error, or empty text after running the body.
    auto run = [&](const std::string& payload) {
        seen->reset();
        auto call = read_call(command, payload);
        if (!call) return call.error();
        (void)(*call)(context);
        return std::string();
    };

    // valid_payload fills every key with a sample value, such as "x" for text and true for flags.
    ASSERT_EQ(run(valid_payload(command)), "");
    ASSERT_TRUE(seen->has_value());
    const EveryKind& all = **seen;
    EXPECT_EQ(all.text, "x");
    EXPECT_EQ(all.maybeText, "x");
    EXPECT_TRUE(all.flag);
    EXPECT_EQ(all.maybeFlag, true);
    EXPECT_EQ(all.list, std::vector<std::string>{"a"});
    EXPECT_EQ(all.state.install, "/g");
    EXPECT_EQ(all.plan.install, "/g");
    EXPECT_EQ(all.req.paths.at("base"), "/b.nsp");
    EXPECT_EQ(all.form.text, "t");

    // The required keys only; maybeText, maybeFlag and list are optional.
    const std::string required = "\"text\":\"y\",\"flag\":false,\"state\":" + valid_value(ArgType::StateRecord) +
                                 ",\"plan\":" + valid_value(ArgType::PlanRecord) +
                                 ",\"req\":" + valid_value(ArgType::RequestRecord) +
                                 ",\"form\":" + valid_value(ArgType::ReportFormRecord);
    const std::string nulls = "{\"maybeText\":null,\"maybeFlag\":null,\"list\":null," + required + "}";
    const std::string left_out = "{" + required + "}";
    // An optional key given as null and one left out both reach the body as empty optionals.
    for (const std::string& payload : {nulls, left_out}) {
        SCOPED_TRACE(payload);
        ASSERT_EQ(run(payload), "");
        ASSERT_TRUE(seen->has_value());
        EXPECT_FALSE((*seen)->maybeText);
        EXPECT_FALSE((*seen)->maybeFlag);
        EXPECT_FALSE((*seen)->list);
    }
}
