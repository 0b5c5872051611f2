// Sample to pixel in Chromium: the delay from a step of the simulated oscillator towards or away from the
// resonance to the first drawing of the Plotter that shows demodulator 1's R follow it (the lock-in's
// filter settles within a millisecond at the time constant used). Reports p50 and p95 over the steps.
//
// Run it on a Release build, with the browser tests' packages installed (scripts/install-deps):
//     KELVOR_BINARY_DIR=build/release node bench/session/sample_to_pixel.mjs [steps]
// Not a test: nothing here fails on a slow machine.
import { Environment, desktopChromium } from "../../tests/browser/harness.mjs";
import { device, openDevicePage } from "../../tests/browser/tests/devicepage.test.mjs";
import { percentile, setNode, stepLatencies, waitForTrace, watchPlot } from "../../tests/browser/tests/plotter.test.mjs";

const steps = Number(process.argv[2]) || 40;
const environment = await new Environment().start({ browserPath: desktopChromium });
try {
    const context = await environment.browser.newContext({ viewport: { width: 1600, height: 900 } });
    const page = await context.newPage();
    await openDevicePage(page, environment);
    await setNode(page, `/${device}/demods/0/enable`, "int", "1");
    await setNode(page, `/${device}/oscs/0/freq`, "double", "100000");
    // As the Plotter's browser test draws it: 200 samples/s over 2 s, a line point by point.
    await setNode(page, `/${device}/demods/0/rate`, "double", "200");
    await setNode(page, `/${device}/demods/0/timeconstant`, "double", "0.0005");
    await setNode(page, "/local/buffersize", "int", "2");
    await page.locator("li.tabselect label", { hasText: "Plotter" }).click();
    const figureId = await page.locator("div.qo-figure[id$='plot']").getAttribute("id");
    await page.evaluate(watchPlot, figureId);
    await waitForTrace(page, (s) => s.count >= 50, 20000);

    // Each step starts from a quiet drawing.
    const latencies = await stepLatencies(page, steps, { settleMs: 200 });
    console.log(`sample to pixel over ${latencies.length} steps: p50 ${percentile(latencies, 0.5).toFixed(0)} ms, ` +
                `p95 ${percentile(latencies, 0.95).toFixed(0)} ms, max ${Math.max(...latencies).toFixed(0)} ms`);
    await context.close();
} finally {
    await environment.stop();
}
