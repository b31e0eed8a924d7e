#include "storage/pgsession.h"
#include "tests/support/pgserver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using tsl::pg::Session;
using Names = std::vector<std::string>;

namespace {

tsltest::PgServer& server() { return tsltest::sharedServer(); }
using tsltest::freshDatabase;

std::string failureOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const tsl::Error& e) {
        return e.what();
    }
    return "done";
}

std::string failureOf(const std::string& address) {
    try {
        Session s(address);
    } catch (const tsl::Error& e) {
        return e.what();
    }
    return "connected";
}

} // namespace

TEST(ServerLayout, MadeOnceOnAnEmptyDatabaseAndNewerOnesRefused) {
    Session s(freshDatabase("layout"));
    EXPECT_EQ(tsl::pg::layoutVersion(s), 0);
    tsl::pg::ensureLayout(s);
    EXPECT_EQ(tsl::pg::layoutVersion(s), tsl::pg::kLayoutVersion);
    tsl::pg::createLedger(s, "2026");
    tsl::pg::ensureLayout(s); // again: nothing lost
    EXPECT_EQ(tsl::pg::listLedgers(s), Names{"2026"});
    s.exec("UPDATE tessolan.meta SET value = '99' WHERE key = 'layout'");
    try {
        tsl::pg::ensureLayout(s);
        ADD_FAILURE() << "a newer layout was taken";
    } catch (const tsl::Error& e) {
        EXPECT_STREQ(e.what(), "服务器上的帐本由较新版本的程序建立,请先升级本程序!");
    }
}

// Names are parameters, never SQL: hostile names are kept as they are, and the
// books they get have the ledger file's columns and a row id of their own.
TEST(ServerLayout, LedgersUnderAnyNameWithTheBooksOfALedgerFile) {
    Session s(freshDatabase("ledgers"));
    tsl::pg::ensureLayout(s);
    const Names names{"2026", "'; DROP SCHEMA tessolan CASCADE; --", "a\"b", "../../etc", "帐本 一"};
    std::vector<std::string> schemas;
    for (const std::string& n : names)
        schemas.push_back(tsl::pg::createLedger(s, n));
    EXPECT_EQ(tsl::pg::listLedgers(s), names);
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(tsl::pg::schemaOf(s, names[i]), schemas[i]);
    EXPECT_EQ(tsl::pg::schemaOf(s, "2027"), std::nullopt);
    try {
        tsl::pg::createLedger(s, "a\"b");
        ADD_FAILURE() << "a second ledger of one name";
    } catch (const tsl::Error& e) {
        EXPECT_STREQ(e.what(), "帐本已存在!");
    }
    const std::string book = tsl::pg::quoteIdent(schemas[1]) + ".\"2\"";
    s.exec("INSERT INTO " + book + " (\"日期\", \"客户姓名\", \"总金额\") VALUES ('(1)2026-12-9', '张三', '10')");
    s.exec("INSERT INTO " + book + " (\"日期\", \"客户姓名\", \"总金额\") VALUES ('(2)2026-12-9', '李四', '20')");
    const tsl::pg::Result r = s.exec("SELECT rowid, \"客户姓名\", \"邮编\" FROM " + book + " ORDER BY rowid");
    ASSERT_EQ(r.rows(), 2);
    EXPECT_EQ(r.text(0, 0), "1");
    EXPECT_EQ(r.text(1, 1), "李四");
    EXPECT_TRUE(r.isNull(1, 2));
    const tsl::pg::Result cols = s.exec(
        "SELECT count(*) FROM information_schema.columns WHERE table_schema = $1 AND table_name = 'temp5'", {schemas[0]});
    EXPECT_EQ(cols.text(0, 0), "2"); // the row id and the list's one field

    tsl::pg::dropLedger(s, names[1]);
    EXPECT_EQ(tsl::pg::listLedgers(s), (Names{"2026", "a\"b", "../../etc", "帐本 一"}));
    EXPECT_EQ(s.exec("SELECT 1 FROM pg_namespace WHERE nspname = $1", {schemas[1]}).rows(), 0);
}

// A crafted index row cannot make the program drop what it did not make.
TEST(ServerLayout, ACraftedIndexRowNamesNothingElse) {
    Session s(freshDatabase("crafted"));
    tsl::pg::ensureLayout(s);
    s.exec("CREATE TABLE public.precious (x int)");
    s.exec("INSERT INTO tessolan.ledgers (name, schema_name) VALUES ('evil', 'public')");
    EXPECT_THROW(tsl::pg::dropLedger(s, "evil"), tsl::Error);
    EXPECT_EQ(s.exec("SELECT 1 FROM pg_tables WHERE schemaname = 'public' AND tablename = 'precious'").rows(), 1);
    EXPECT_EQ(tsl::pg::listLedgers(s), Names{"evil"}) << "rolled back whole";
}

TEST(ServerFailures, EachCauseInItsOwnWords) {
    Session admin(server().uri());
    admin.exec("DROP ROLE IF EXISTS guarded");
    admin.exec("CREATE ROLE guarded LOGIN PASSWORD 'right'");
    const std::string tcp = "postgresql://guarded:wrong@127.0.0.1:" + std::to_string(server().port()) + "/postgres";
    EXPECT_EQ(failureOf(tcp), "服务器拒绝了登录:用户名或密码不对!");
    EXPECT_EQ(failureOf("postgresql://guarded:right@127.0.0.1:" + std::to_string(server().port()) + "/postgres"),
              "connected");
    EXPECT_EQ(failureOf(server().uri("no_such_database")), "服务器上没有这个数据库!");
    // A port nobody listens on: the test server's own, stopped for a moment.
    server().stop();
    EXPECT_EQ(failureOf(server().tcpUri() + "?connect_timeout=5"), "连接不上服务器:服务器没有运行,或不接受连接!");
    server().start();
    EXPECT_EQ(failureOf(server().uri()), "connected");
}

// On a Chinese desktop libpq and the C library word their messages in
// Chinese, and a server set up in Chinese answers in Chinese: each cause is
// still told apart.
TEST(ServerFailures, EachCauseToldOnAChineseDesktop) {
    ASSERT_NE(std::setlocale(LC_ALL, "zh_CN.UTF-8"), nullptr)
        << "the zh_CN.UTF-8 locale is missing (scripts/install-deps.sh generates it)";
    server().stop();
    EXPECT_EQ(failureOf(server().tcpUri() + "?connect_timeout=5"), "连接不上服务器:服务器没有运行,或不接受连接!");
    server().start();
    EXPECT_EQ(failureOf("postgresql://tessolan@no-such-host.invalid/x?connect_timeout=5"),
              "找不到服务器:主机名不对,或网络不通!");
    std::setlocale(LC_ALL, "C");
    const std::vector<std::pair<std::string, std::string>> serverWords{
        {"致命错误:  用户 \"guarded\" Password 认证失败", "服务器拒绝了登录:用户名或密码不对!"},
        {"致命错误:  数据库 \"workshop\" 不存在", "服务器上没有这个数据库!"},
        {"致命错误:  角色 \"office\" 不存在", "服务器上没有这个用户!"},
        {"致命错误:  由于管理员命令中断联接", "与服务器的连接已断开!"},
        {"致命错误:  数据库系统停止中", "连接不上服务器:服务器没有运行,或不接受连接!"},
    };
    for (const auto& [words, text] : serverWords)
        EXPECT_EQ(tsl::pg::connectionFailureText(words), text) << words;
}

TEST(ServerFailures, ALostConnectionIsSaid) {
    Session s(server().uri());
    Session admin(server().uri());
    const std::string pid = s.exec("SELECT pg_backend_pid()").text(0, 0);
    admin.exec("SELECT pg_terminate_backend($1::int)", {pid});
    try {
        (void)s.exec("SELECT 1");
        ADD_FAILURE() << "a terminated session went on";
    } catch (const tsl::Error& e) {
        EXPECT_STREQ(e.what(), "与服务器的连接已断开!");
    }
}

TEST(ServerLedgers, RenamedInOneStepAndCountedByTheProgramsHoldingThem) {
    Session s(freshDatabase("counts"));
    tsl::pg::ensureLayout(s);
    for (const char* n : {"2025", "2026", "x"})
        tsl::pg::createLedger(s, n);
    EXPECT_EQ(failureOf([&] { tsl::pg::renameLedger(s, "2025", "2026"); }), "帐本已存在!");
    EXPECT_EQ(failureOf([&] { tsl::pg::renameLedger(s, "none", "y"); }), "帐本不存在!");
    tsl::pg::renameLedger(s, "x", "'; --\"");
    EXPECT_EQ(tsl::pg::listLedgers(s), (Names{"2025", "2026", "'; --\""}));

    auto counts = [&] {
        std::vector<long long> out;
        for (const tsl::pg::LedgerUse& u : tsl::pg::openCounts(s))
            out.push_back(u.programs);
        return out;
    };
    auto a = std::make_unique<Session>(server().uri("counts"));
    Session b(server().uri("counts"));
    tsl::pg::holdLedger(*a, "2026");
    tsl::pg::holdLedger(*a, "2026"); // held twice by one program: still one
    tsl::pg::holdLedger(b, "2026");
    tsl::pg::holdLedger(b, "'; --\"");
    EXPECT_EQ(counts(), (std::vector<long long>{0, 2, 1}));
    tsl::pg::releaseLedger(*a, "2026"); // one release ends a hold taken twice
    EXPECT_EQ(counts(), (std::vector<long long>{0, 1, 1}));
    tsl::pg::holdLedger(*a, "2026");
    a.reset(); // a program that ends lets go (its server process a moment later)
    tsl::pg::releaseLedger(b, "'; --\"");
    const std::vector<long long> after{0, 1, 0};
    for (int i = 0; i < 100 && counts() != after; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(counts(), after);
}

TEST(ServerLedgers, NoPasswordKeptInAnAddress) {
    struct Case {
        std::string address, kept;
    };
    const std::vector<Case> cases{
        {"postgresql://tessolan@office-pc/workshop?sslmode=prefer", "postgresql://tessolan@office-pc/workshop?sslmode=prefer"},
        {"postgresql://tessolan:geheim@office-pc/workshop", "user='tessolan' dbname='workshop' host='office-pc'"},
        {"host=pc password='a b' dbname=w", "dbname='w' host='pc'"},
        {"postgresql://u@h/d?password=x&application_name=it's", "user='u' dbname='d' host='h' application_name='it\\'s'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tsl::pg::addressWithoutPassword(c.address), c.kept) << c.address;
    EXPECT_THROW((void)tsl::pg::addressWithoutPassword("postgresql://h/d?nosuchkey=1"), tsl::Error);
}
