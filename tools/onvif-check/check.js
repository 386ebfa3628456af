// Asks a camera's ONVIF face what a third-party client asks (the npm "onvif" client, which nobody
// here wrote): it connects, reads the identity, profiles and stream address, moves and stops the
// camera, stores and recalls a preset, reads the picture settings, asks the recorder side (its
// recordings, their summary and a replay address) and waits for one alarm.
// Prints one JSON object; exits 0 when every step passed, 1 otherwise.
//   node check.js HOST PORT USER PASSWORD [ALARM_WAIT_MS]
'use strict';
const { Cam } = require('onvif/promises');

const [host, port, user, password, alarmWait = '10000'] = process.argv.slice(2);
const result = { steps: {} };
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function step(name, action) {
    try {
        result.steps[name] = (await action()) ?? 'ok';
    } catch (error) {
        result.steps[name] = { error: String(error && error.message ? error.message : error) };
        result.failed = true;
    }
}

async function main() {
    const cam = new Cam({ hostname: host, port: Number(port), username: user, password, timeout: 5000, autoconnect: false });
    await step('connect', async () => {
        await cam.connect();
        return { profiles: cam.profiles.length };
    });
    if (result.failed) {
        return;
    }
    await step('deviceInformation', async () => (await cam.getDeviceInformation()).manufacturer);
    await step('streamUri', async () => (await cam.getStreamUri({ protocol: 'RTSP' })).uri);
    await step('continuousMove', () => cam.continuousMove({ x: 0.5, y: 0, zoom: 0 }).then(() => 'ok'));
    await sleep(300);
    await step('stop', () => cam.stop({ panTilt: true, zoom: true }).then(() => 'ok'));
    await step('setPreset', async () => {
        const reply = await cam.setPreset({ presetName: '5' });
        return String(reply && reply.presetToken !== undefined ? reply.presetToken : 'ok');
    });
    await step('getPresets', async () => Object.keys(await cam.getPresets({})));
    await step('gotoPreset', () => cam.gotoPreset({ preset: '5' }).then(() => 'ok'));
    await step('imagingSettings', async () => {
        const settings = await cam.getImagingSettings();
        return { brightness: settings.brightness };
    });
    await step('recordings', async () => {
        const items = await cam.getRecordings();
        const item = Array.isArray(items) ? items[0] : items;
        return item.recordingToken;
    });
    await step('recordingSummary', async () => {
        const summary = await cam.getRecordingSummary();
        return { numberRecordings: Number(summary.numberRecordings) };
    });
    await step('replayUri', async () => cam.getReplayUri({ recordingToken: result.steps.recordings }));
    await step('alarm', () => new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error('no alarm within the wait')), Number(alarmWait));
        cam.on('eventsError', (error) => { clearTimeout(timer); reject(error); });
        cam.on('event', (event) => {
            clearTimeout(timer);
            cam.removeAllListeners('event');
            const topic = event && event.topic && event.topic._ ? event.topic._ : JSON.stringify(event.topic);
            resolve(topic);
        });
    }));
}

main()
    .catch((error) => {
        result.steps.unexpected = String(error);
        result.failed = true;
    })
    .finally(() => {
        process.stdout.write(JSON.stringify(result) + '\n');
        process.exit(result.failed ? 1 : 0);
    });
