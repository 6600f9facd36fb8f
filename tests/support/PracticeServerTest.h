#pragma once

#include "backend/GraphQLClient.h"
#include "backend/QueryStorage.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/Config.h"
#include "support/PracticeServer.h"

#include <gtest/gtest.h>

// A test suite against one practice-server stand-in, started once for the
// suite; every test begins with default settings, a reset server and a
// client pointed at it, and dialogs that open and close at once.
class PracticeServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new PracticeServer;
        started = server->start();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    // Derived fixtures call this first and stop when HasFatalFailure().
    void SetUp() override
    {
        ASSERT_TRUE(started) << server->error().toStdString();
        Config::instance().resetToDefaults();
        server->reset();
        server->configureClient();
        QueryStorage::instance().setDefaultTimeout(GraphQLClient::DefaultTimeoutMs);
        QueryStorage::instance().reestablishConnection();
        AnimatedDialog::setInstantTransitions(true);
    }

    static inline PracticeServer* server = nullptr;
    static inline bool started = false;
};
