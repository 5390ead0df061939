// Small helpers shared by the browser benchmarks: a timestamped log, the machine's load average
// and the statistics the figures are given in.

import { readFile } from 'node:fs/promises';

/** A line on stderr with the time of day, so that stdout keeps only the figures. @param {string} text */
export const log = (text) => process.stderr.write(`${new Date().toISOString().slice(11, 19)} ${text}\n`);

/** The 1, 5 and 15 minute load averages. */
export const loadAverage = async () => (await readFile('/proc/loadavg', 'utf8')).split(' ').slice(0, 3).map(Number);

/** @param {number[]} list */
export const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

/** @param {number[]} list @param {number} p */
export const percentile = (list, p) => {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};

/** @param {number} n */
export const round1 = (n) => Math.round(n * 10) / 10;

/** Frame times as the figures give them. @param {number[]} frames */
export const frameSummary = (frames) => ({ p95: round1(percentile(frames, 95)), median: round1(median(frames)), frames: frames.length });
