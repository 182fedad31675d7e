/*
 * Keeps a login status in memory that a successful change moves and status() reports. Calls are
 * counted before failure is looked at, so refused attempts count too, and they leave the status as
 * it was.
 */
#pragma once

#include "platform/LoginItem.h"

// A login service whose status and failures the test sets.
class FakeLoginItem final : public LoginItem {
public:
    LoginItemStatus status() const override {
        ++statusReads;
        return current;
    }
    Result<Done, QString> registerItem() override {
        ++registerCalls;
        if (!failure.isEmpty()) {
            return failure;
        }
        current = statusAfterRegister;
        return Done{};
    }
    Result<Done, QString> unregisterItem() override {
        ++unregisterCalls;
        if (!failure.isEmpty()) {
            return failure;
        }
        current = LoginItemStatus::notRegistered;
        return Done{};
    }
    void openSystemSettingsLoginItems() override { ++settingsOpened; }

    LoginItemStatus current = LoginItemStatus::notRegistered;
    // What a successful registerItem() leaves in current, so a test can have registration end in
    // another status.
    LoginItemStatus statusAfterRegister = LoginItemStatus::enabled;
    // Non-empty: every change fails with this text.
    QString failure;
    // Mutable because status() is const.
    mutable int statusReads = 0;
    int registerCalls = 0;
    int unregisterCalls = 0;
    int settingsOpened = 0;
};
