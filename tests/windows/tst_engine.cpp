// The LiveKit engine of the runnable folder (livekit_ffi.dll, the wheel's win_amd64
// build) loaded by the program's own code, answering a request that needs no server:
// a new audio source, whose handle the engine hands over and takes back.
#include "FfiHandle.h"
#include "LiveKitEngine.h"

#include "ffi.pb.h"

#include <QTest>

using namespace lumetra;
namespace proto = livekit::proto;

class EngineTest : public QObject
{
    Q_OBJECT

private slots:
    void engineOfTheFolderAnswers()
    {
        LiveKitEngine engine(QStringLiteral(LUMETRA_FOLDER_ENGINE));
        QString error;
        QVERIFY2(engine.ensureLoaded(&error), qPrintable(error));
        const long before = FfiHandle::liveCount();

        proto::FfiRequest request;
        auto *source = request.mutable_new_audio_source();
        source->set_type(proto::AUDIO_SOURCE_NATIVE);
        source->set_sample_rate(48000);
        source->set_num_channels(1);
        source->set_queue_size_ms(100);
        source->mutable_options()->set_echo_cancellation(false);
        source->mutable_options()->set_noise_suppression(false);
        source->mutable_options()->set_auto_gain_control(false);
        proto::FfiResponse response;
        OwnedHandles handles;
        QVERIFY2(engine.request(request, &response, &handles, &error), qPrintable(error));
        QVERIFY(response.has_new_audio_source());
        QCOMPARE(response.new_audio_source().source().info().type(), proto::AUDIO_SOURCE_NATIVE);
        {
            FfiHandle handle = handles.take(response.new_audio_source().source().handle().id());
            QVERIFY(handle);
            QCOMPARE(FfiHandle::liveCount(), before + 1);
        }
        QCOMPARE(FfiHandle::liveCount(), before);
    }
};

QTEST_GUILESS_MAIN(EngineTest)
#include "tst_engine.moc"
