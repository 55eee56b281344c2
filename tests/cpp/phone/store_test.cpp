// phones.json: the all-or-nothing reader, the writer's form, and the settings rules of an edit.
#include "core/applog.hpp"
#include "phone/pairing/store.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// A phone with its required keys and no optional ones. It ends in the closing brace, which a test
// below cuts off to append more members.
const std::string phone_json =
    R"({"id":"0123456789ab","name":"Pixel","key_hash":"aa","level":"full","created_ms":1,"seen_ms":2})";

// Unknown keys are skipped, but a repeated key, a null address, a missing seen_ms, an unknown
// level, a port outside 16 bits, text after the document or a byte that is not UTF-8 each refuse
// everything. An array may stop early, as the one with three values does, but may not run past the
// six fields: the one ending in 7 has seven.
TEST(PhoneStoreReader, RefusesTheWholeFileForAnyFaultAndKeepsDefaultsForMissingKeys) {
    struct Case {
        std::string text;
        bool read; // else the defaults
    } cases[] = {
        {"{}", true},
        {R"({"phones":[)" + phone_json + "]}", true},
        {R"({"port":80,"unknown":[1,2]})", true},
        {R"([true,9000,"https://pc.example"])", true}, // a record as an array in field order
        {R"({"phones":[["0123456789ab","P","aa","view",1,2]]})", true},
        {R"({"address":null})", false},
        {R"({"enabled":true,"enabled":false})", false},
        {R"({"phones":[{"id":"0123456789ab","name":"P","key_hash":"aa","level":"full","created_ms":1}]})",
         false},
        {R"({"phones":[{"id":"0123456789ab","name":"P","key_hash":"aa","level":"admin","created_ms":1,"seen_ms":2}]})",
         false},
        {R"({"port":70000})", false},
        {R"({"port":-1})", false},
        {R"({} x)", false},
        {"{\"address\":\"\xff\"}", false},
        {R"([true,9000,"a",false,true,[],7])", false},
        {R"({"phones":[{"id":"0123456789ab","name":"P","key_hash":"aa","level":"full","created_ms":1,"seen_ms":2,"push":{"endpoint":"e"}}]})",
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(phone_store_parse(c.text).has_value(), c.read) << c.text;
}

TEST(PhoneStoreReader, OptionalMembersReadAsTheirDefaults) {
    // Dropping the last character reopens the phone's object, so the three members land inside it
    // and the new brace closes it again.
    auto store = phone_store_parse(R"({"phones":[)" + phone_json.substr(0, phone_json.size() - 1) +
                                   R"(,"push":null,"notify":{},"tail_ip":null}]})");
    ASSERT_TRUE(store);
    EXPECT_EQ(store->port, 8790);
    EXPECT_TRUE(store->awake);
    EXPECT_EQ(store->address, "");
    const Phone& phone = store->phones.at(0);
    EXPECT_FALSE(phone.push);
    EXPECT_FALSE(phone.tail_ip);
    EXPECT_TRUE(phone.notify.needs);
    EXPECT_FALSE(phone.notify.done);
    EXPECT_EQ(phone.level, PhoneLevel::Full);
    // Written back without the keys that are none.
    EXPECT_EQ(phone_store_text(*store).find("push"), std::string::npos);
}

TEST(PhoneStoreWriter, WritesTwoSpaceJsonInFieldOrderWithoutAFinalNewline) {
    PhoneStore store;
    EXPECT_EQ(phone_store_text(store),
              "{\n  \"enabled\": false,\n  \"port\": 8790,\n  \"address\": \"\",\n"
              "  \"address_manual\": false,\n  \"awake\": true,\n  \"phones\": []\n}");
}

TEST(PhoneStoreHandle, LoadsLazilyAndSavesEveryChangeWholeAndPrivately) {
    TempDir dir;
    write_text(dir / "phones.json",
               R"({"port":80,"address":"PC.example/path","phones":[)" + phone_json + "]}");
    PhoneStoreHandle handle(dir.path());
    // Values stand as loaded until a settings change.
    EXPECT_EQ(handle.snapshot().port, 80);
    // An unknown id changes nothing, so the file is not rewritten: the address still has its path,
    // which a save after an edit would have cut off.
    handle.remove("not-there");
    EXPECT_NE(read_text(dir / "phones.json").find("PC.example/path"), std::string::npos);

    // The edit touches only enabled, yet the settings rules run over the whole store: port 80
    // gives way to the default 8790, and the address gains its scheme and loses its path while its
    // capitals stay.
    handle.edit([](PhoneStore& store) { store.enabled = true; });
    PhoneStore edited = handle.snapshot();
    EXPECT_EQ(edited.port, 8790);
    EXPECT_EQ(edited.address, "https://PC.example");
    // A second handle has nothing in memory, so this reads what the first one saved to disk.
    EXPECT_EQ(PhoneStoreHandle(dir.path()).snapshot().address, "https://PC.example");
    struct stat info {};
    ASSERT_EQ(::stat((dir / "phones.json").c_str(), &info), 0);
    // Only the owner may read or write the file, whatever mode write_text gave it at the start.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    EXPECT_EQ(handle.set_level("nope", PhoneLevel::View).error(), "That phone is not paired any more.");
    // The result counts the phones removed, so a second call finds none and gives 0.
    EXPECT_EQ(handle.remove_all(), 1u);
    EXPECT_EQ(handle.remove_all(), 0u);
    EXPECT_TRUE(PhoneStoreHandle(dir.path()).snapshot().phones.empty());
}

TEST(PhoneStoreHandle, NoFileIsWrittenUntilTheFirstChange) {
    TempDir dir;
    PhoneStoreHandle handle(dir.path());
    // The snapshot makes the handle load; a missing file reads as the defaults and is not created
    // by reading.
    EXPECT_FALSE(handle.snapshot().enabled);
    EXPECT_FALSE(std::filesystem::exists(dir / "phones.json"));
}

} // namespace
