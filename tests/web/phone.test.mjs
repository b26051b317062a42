// A phone plays the browser build: Debian's chromium, headless, driven by
// puppeteer-core (no browser download), loads the page from a real
// rungrush-server --web, taps through the title, swipes to climb for 20 s while
// the frames are timed, dies, names itself, finds its score on the server and
// its row on the leaderboard, finds its high score kept over a reload, and
// leaves docs/web-phone.png behind.
//
//   node --test tests/web/phone.test.mjs
// RR_SERVER_BIN: the server binary; RR_WEB_DIR: scripts/web's output;
// RR_CHROMIUM: the browser (default /usr/bin/chromium); RR_SCREENSHOT: where the picture goes;
// RR_FIGURES: a file for the frame figures.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const here = path.dirname(new URL(import.meta.url).pathname);
const root = path.resolve(here, '../..');
const serverBin = process.env.RR_SERVER_BIN || path.join(root, 'build/bin/rungrush-server');
// The desktop game replays the runs the page posts.
const gameBin = process.env.RR_GAME_BIN || path.join(root, 'build/bin/rungrush');
const webDir = process.env.RR_WEB_DIR || path.join(root, 'build-web');
const chromium = process.env.RR_CHROMIUM || '/usr/bin/chromium';
const screenshot = process.env.RR_SCREENSHOT || path.join(root, 'docs/web-phone.png');
const name = 'WEBTEST';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The real server on a free loopback port, serving the page next to the scores.
async function startServer(store) {
  const child = spawn(serverBin, ['--listen', '127.0.0.1:0', '--store', `sqlite:${store}`, '--seed', '7',
    '--web', webDir, '--replay-game', gameBin], { stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  const port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`server did not start:\n${log}`)), 10000);
    const read = (chunk) => {
      log += chunk;
      const m = log.match(/listening on http:\/\/127\.0\.0\.1:(\d+)/);
      if (m) { clearTimeout(timer); resolve(Number(m[1])); }
    };
    child.stdout.on('data', read);
    child.stderr.on('data', read);
    child.on('exit', (code) => reject(new Error(`server exited (${code}):\n${log}`)));
  });
  return { child, base: `http://127.0.0.1:${port}`, log: () => log };
}

async function until(what, fn, ms = 30000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

test('a phone plays in the browser and its score reaches the server', { timeout: 240000 }, async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'rr-web-'));
  const store = path.join(dir, 'scores.db');
  const server = await startServer(store);
  const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    userDataDir: path.join(dir, 'profile'),
    args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist',
      '--autoplay-policy=no-user-gesture-required', '--mute-audio', '--no-first-run', '--disable-extensions'],
  });
  try {
    const page = await browser.newPage();
    const problems = [];
    page.on('pageerror', (e) => problems.push(String(e)));
    page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
    // The runs the page posts: the record's bytes, deflated by the page.
    const runPosts = [];
    page.on('request', (r) => {
      if (!r.url().includes('/v1/runs')) return;
      const body = r.postData() || '';
      runPosts.push({ type: r.headers()['content-type'], format: body.charCodeAt(0), bytes: body.length });
    });
    await page.emulate({
      userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0 Mobile Safari/537.36',
      viewport: { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true, isLandscape: false },
    });
    const page0 = await page.goto(server.base + '/', { waitUntil: 'load' });
    assert.equal(page0.status(), 200);
    assert.equal(page0.headers()['cache-control'], 'no-store');

    const canvas = await page.$('#canvas');
    const box = await canvas.boundingBox();
    // Where a live button or field is on the page, from the game itself.
    const where = async (label) => {
      const at = await page.evaluate((l) => (typeof Module !== 'undefined' && Module.calledRun)
        ? Module.ccall('rr_web_where', 'string', ['string'], [l]) : '', label);
      if (!at) return null;
      const [x, y] = at.split(' ').map(Number);
      return { x: box.x + x, y: box.y + y };
    };
    const shown = () => page.evaluate(() => (typeof Module !== 'undefined' && Module.calledRun)
      ? Module.ccall('rr_web_text', 'string', [], []) : '');
    const tap = async (label) => {
      const p = await until(`"${label}" on screen`, () => where(label));
      await page.touchscreen.tap(p.x, p.y);
      await sleep(250);
    };
    const hold = async () => {
      const x = box.x + box.width / 2, y = box.y + box.height * 0.7;
      await page.touchscreen.touchStart(x, y);
      await sleep(120);
      await page.touchscreen.touchEnd();
    };
    const swipe = async (dx, dy) => {
      const x = box.x + box.width / 2, y = box.y + box.height * 0.7;
      await page.touchscreen.touchStart(x, y);
      for (let i = 1; i <= 4; i++) {
        await page.touchscreen.touchMove(x + (dx * i) / 4, y + (dy * i) / 4);
        await sleep(50);
      }
      await page.touchscreen.touchEnd();
    };

    await until('the title screen', () => where('PLAY'), 60000);
    const pixels = await page.evaluate(() => [document.getElementById('canvas').width, document.getElementById('canvas').height]);
    assert.deepEqual(pixels, [Math.round(box.width * 3), Math.round(box.height * 3)], 'a canvas pixel is a device pixel');

    await tap('PLAY');
    if (await where('TAP TO PLAY')) await tap('TAP TO PLAY');

    // 20 s of climbing, timed by the browser's own frame clock.
    await page.evaluate(() => {
      window.rrFrames = [];
      const step = (t) => { window.rrFrames.push(t); if (window.rrFrames.length < 100000) requestAnimationFrame(step); };
      requestAnimationFrame(step);
    });
    const started = Date.now();
    let shot = false;
    let beat = 0;
    while (Date.now() - started < 20000) {
      // Mostly taps, which climb rungs, now and then a swipe up to the next ladder.
      if (++beat % 4 === 0) await swipe(0, -160);
      else await hold();
      await sleep(150);
      if (!shot && Date.now() - started > 6000 && !(await shown()).includes('GAME OVER')) {
        await page.screenshot({ path: screenshot });
        shot = true;
      }
      if ((await shown()).includes('GAME OVER')) {
        // A short life: start again and keep climbing.
        await tap('PLAY AGAIN');
        if (await where('TAP TO PLAY')) await tap('TAP TO PLAY');
      }
    }
    const times = await page.evaluate(() => window.rrFrames.slice());
    const gaps = times.slice(1).map((t, i) => t - times[i]);
    const seconds = (times[times.length - 1] - times[0]) / 1000;
    const fps = gaps.length / seconds;
    const longest = Math.max(...gaps);
    const figures = `browser frames: ${gaps.length} in ${seconds.toFixed(1)} s, ${fps.toFixed(1)} per second, longest ${longest.toFixed(1)} ms`;
    console.log(figures);
    if (process.env.RR_FIGURES) writeFileSync(process.env.RR_FIGURES, figures + '\n');
    if (!shot) await page.screenshot({ path: screenshot });

    // Jump off sideways until the climber falls out of the view.
    let side = 1;
    await until('the game-over screen', async () => {
      if ((await shown()).includes('GAME OVER')) return true;
      if (await where('TAP TO PLAY')) await tap('TAP TO PLAY');
      await swipe(side * 160, 0);
      side = -side;
      await sleep(600);
      return false;
    }, 120000);
    await sleep(2500);  // the tally
    // The best score the game shows is the one the server must get.
    const over = (await shown()).split('\n');
    const best = over[over.indexOf('BEST') + 1];
    assert.match(best, /^\d+$/, `a best score on the game-over screen: ${JSON.stringify(over)}`);
    await tap('Name');
    await page.keyboard.type(name, { delay: 30 });
    await sleep(300);
    const typed = await shown();
    const focused = await page.evaluate(() => document.activeElement && document.activeElement.id);
    assert.ok(typed.includes(name), `the typed name is shown (focus on "${focused}", screen: ${JSON.stringify(typed)})`);
    await tap('TITLE');

    let rows = '';
    const listed = await until('the score on the server', () => {
      rows = execFileSync(serverBin, ['--store', `sqlite:${store}`, 'admin', 'list'], { encoding: 'utf8' });
      return rows.split('\n').find((r) => r.split('\t')[2] === name && r.split('\t')[1] === best);
    }, 20000).catch((e) => { throw new Error(`${e.message} (listed: ${JSON.stringify(rows)})`); });
    const score = listed.split('\t')[1];

    // The run went with its inputs: the server replayed it and the board marks the best as verified.
    let boardText = '';
    await until('the run verified on the server', async () => {
      boardText = await (await fetch(server.base + '/v1/board')).text();
      return boardText.split(';').map((r) => r.split(',')).find((f) => f[0] === name && f[3] === score);
    }, 20000).catch((e) => { throw new Error(`${e.message} (${name} ${score}; board: ${JSON.stringify(boardText)}; server: ${server.log().split("\n").filter((l) => /runs|replay|refused/.test(l)).join(" / ")})`); });
    assert.ok(runPosts.length > 0, 'the page posted its runs');
    for (const post of runPosts) {
      assert.equal(post.type, 'application/octet-stream', `a run goes as raw bytes: ${JSON.stringify(runPosts)}`);
      assert.equal(post.format, 4, `a run goes deflated: ${JSON.stringify(runPosts)}`);
    }
    console.log(`run posts: ${runPosts.map((p) => p.bytes).join(', ')} bytes`);

    // The title comes in with an animation: tap again until the list is up.
    await until('the leaderboard screen', async () => {
      if (await where('BACK')) return true;
      if (await where('LEADERBOARD')) await tap('LEADERBOARD');
      await sleep(700);
      return false;
    }, 30000);
    let board = '';
    await until('our row on the leaderboard', async () => {
      board = await shown();
      return board.includes(name) && board.includes(score);
    }, 20000).catch((e) => { throw new Error(`${e.message} (${name} ${score}; screen: ${JSON.stringify(board)})`); });
    await page.screenshot({ path: screenshot.replace(/\.png$/, '-leaderboard.png') });

    // The stored settings outlive a reload: the settings screen shows the best score.
    await sleep(1000);
    await page.reload({ waitUntil: 'load' });
    await until('the title screen again', () => where('SETTINGS'), 60000);
    let settings = '';
    await until('the stored high score', async () => {
      settings = await shown();
      if (settings.includes(`HIGH SCORE ${best}`)) return true;
      if (await where('SETTINGS')) await tap('SETTINGS');
      await sleep(700);
      return false;
    }, 30000).catch((e) => { throw new Error(`${e.message} (best ${best}; screen: ${JSON.stringify(settings)})`); });
    // A busy main thread makes the browser hand over touches it no longer lets us cancel; the game still gets them.
    assert.deepEqual(problems.filter((p) => !/favicon/.test(p) && !/^Ignored attempt to cancel a touch/.test(p)), [], 'no errors on the page');
  } finally {
    await browser.close();
    server.child.kill('SIGTERM');
  }
});
