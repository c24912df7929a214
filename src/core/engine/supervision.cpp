#include "engine/supervision.h"

#include "engine/operations.h"
#include "engine/port_discovery.h"
#include "engine/receive_path.h"
#include "engine/reply_discipline.h"
#include "engine/station.h"
#include "text/text_format.h"

namespace tavrel {

void SuperviseChannels(Station& station) {
    for (int ch = 0; ch < kChannelCount; ++ch) {
        ProgrammerChannel& channel = station.channels[ch];
        CountDownProbe(station, ch);
        if (!channel.busy || channel.awaitingOperator) continue;
        // A verdict waiting for a quiet line is no reply overdue; it may start the next step.
        if (AwaitingQuietLine(station, ch) || !channel.busy) continue;
        if (channel.timedGauge) channel.bar.advance(1);
        if (channel.replyCountdown > 0) --channel.replyCountdown;
        if (channel.replyCountdown != 0) continue;
        // State 0 is the programmer's own configuration; any other state is a chip's.
        const std::string line = channel.state == 0 ? Printf("编程器 %d ：操作超时！", ch + 1)
                                                    : Printf("芯片 %d ：操作超时！", ch + 1);
        station.panel.AddMessageLine(line);
        channel.lastTimedOut = true;
        channel.lastStatus.reset();
        channel.lastMessage = ReadingSequenceChipUid(channel) ? kChipUidNotAnswered : line;
        EndChannelOperation(station, ch, true);
        AskWhetherProgrammerAnswers(station, ch);
    }
}

}  // namespace tavrel
