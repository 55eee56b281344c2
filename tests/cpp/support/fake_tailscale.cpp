/*
 * Makes a private PATH folder whose `tailscale` is a shell wrapper around the python fixture. Test
 * and fixture talk through two files beside that folder: scenario.json, written and read back
 * here, and record.jsonl, with one JSON array of arguments per call. A process meets the fake only
 * when it runs with the environment entries that name the folder and both files.
 */
#include "support/fake_tailscale.hpp"

#include "core/process.hpp"
#include "support/driver.hpp"

#include <fstream>

namespace fs = std::filesystem;

FakeTailscale::FakeTailscale(bool installed) : bin_(dir_ / "bin") {
    fs::create_directories(bin_);
    // Without an installation the folder stays empty and no scenario is written.
    if (!installed)
        return;
    // The fixture's "#!/usr/bin/env python3" would look on PATH, which holds only this folder; the
    // system's own python3 first, as a python3 earlier on PATH may be a shim that needs PATH itself.
    std::string python = find_executable("/usr/bin/python3")
                             .or_else([] { return find_executable("python3"); })
                             .value_or("python3");
    std::string fixture = (source_dir() / "tests" / "fixtures" / "fake-tailscale").string();
    write_text(bin_ / "tailscale", "#!/bin/sh\nexec " + python + " " + fixture + " \"$@\"\n");
    fs::permissions(bin_ / "tailscale", fs::perms::owner_all);
    set_scenario(Json::object());
}

void FakeTailscale::set_scenario(const Json& scenario) {
    write_text(dir_ / "scenario.json", json_dump(scenario));
}

Json FakeTailscale::scenario() const {
    return json_parse(read_text(dir_ / "scenario.json")).value_or(Json());
}

std::vector<std::string> FakeTailscale::calls() const {
    std::vector<std::string> calls;
    std::ifstream record(dir_ / "record.jsonl");
    for (std::string line; std::getline(record, line);) {
        std::string call;
        // ["serve", "status"] becomes "serve status"; a line that is not JSON still counts as a
        // call, with an empty string.
        for (const auto& arg : json_parse(line).value_or(Json::array()))
            call += (call.empty() ? "" : " ") + arg.get<std::string>();
        calls.push_back(call);
    }
    return calls;
}

void FakeTailscale::add_program(const std::string& name) {
    // A program this machine lacks is left out without an error; adding one whose name is already
    // in the folder throws.
    if (auto path = find_executable(name))
        fs::create_symlink(*path, bin_ / name);
}

void FakeTailscale::add_curl_to_loopback() {
    auto curl = find_executable("curl");
    if (!curl)
        return;
    // The empty host and port in front match every request, and the empty port at the end keeps
    // the one asked for. The URL itself is unchanged, so the Host header is too.
    write_text(bin_ / "curl", "#!/bin/sh\nexec " + *curl + " \"$@\" --connect-to ::127.0.0.1:\n");
    fs::permissions(bin_ / "curl", fs::perms::owner_all);
}

std::vector<std::string> FakeTailscale::env() const {
    return {"PATH=" + bin_.string(), "FAKE_TAILSCALE_SCENARIO=" + (dir_ / "scenario.json").string(),
            "FAKE_TAILSCALE_RECORD=" + (dir_ / "record.jsonl").string()};
}

void FakeTailscale::apply_here() {
    for (const auto& entry : env()) {
        // Cut at the first '=', so the value may contain more of them.
        std::string name = entry.substr(0, entry.find('='));
        env_here_.set(name, entry.substr(name.size() + 1));
    }
}

Json serve_forwarding_to(const std::string& target, const std::string& host) {
    return {{"TCP", {{"443", {{"HTTPS", true}}}}},
            {"Web", {{host + ":443", {{"Handlers", {{"/", {{"Proxy", target}}}}}}}}}};
}
