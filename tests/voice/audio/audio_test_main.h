#pragma once
// main() for the audio test executables: the RNNoise runtime is prepared before Qt Test
// starts any thread, as the program's own main() does.
#include "audio_runtime.h"

#include <QTest>

#define LUMETRA_AUDIO_TEST_MAIN(TestClass)                                                         \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        lumetra::initAudioRuntime();                                                               \
        QCoreApplication app(argc, argv);                                                          \
        TestClass tc;                                                                              \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
