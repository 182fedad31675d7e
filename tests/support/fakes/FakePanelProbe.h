#pragma once

#include "platform/PanelProbe.h"

#include <utility>

// Answers every survey with the outputs a test sets, or holds the answer until answer() is called.
class FakePanelProbe final : public PanelProbe {
public:
    void survey(std::function<void(const std::vector<OutputSurvey> &)> done) override {
        ++surveys;
        if (holdAnswers) {
            waiting = std::move(done);
        } else {
            done(outputs);
        }
    }
    void answer() {
        if (auto done = std::exchange(waiting, nullptr)) {
            done(outputs);
        }
    }

    std::vector<OutputSurvey> outputs;
    bool holdAnswers = false;
    int surveys = 0;

private:
    std::function<void(const std::vector<OutputSurvey> &)> waiting;
};
