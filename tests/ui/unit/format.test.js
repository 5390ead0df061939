import { test } from 'node:test';
import assert from 'node:assert/strict';

// A reader west of UTC, where a calendar date read as UTC midnight would fall on the day before.
// Set before the module loads: a date format takes the time zone when it is made.
process.env.TZ = 'America/New_York';
const { formatBytes, formatDate, localTime } = await import('../../../ui/js/model/format.js');

test('dates read in one format, calendar dates on their own day, moments in the reader\'s time zone', () => {
  const cases = [
    ['2025-03-05', {}, 'Mar 5, 2025'],
    ['2025-03-05', { time: false }, 'Mar 5, 2025'],
    ['2025-03-05T14:07:00Z', {}, 'Mar 5, 2025, 9:07 AM'],
    ['2025-03-05T14:07:00Z', { time: false }, 'Mar 5, 2025'],
    ['2025-03-05T02:00:00Z', { time: false }, 'Mar 4, 2025'],
    ['2025-07-01T23:30:00.000+02:00', {}, 'Jul 1, 2025, 5:30 PM'],
    [new Date(Date.UTC(2024, 11, 31, 17, 0)), {}, 'Dec 31, 2024, 12:00 PM'],
    ['2025-02-30', {}, '2025-02-30'],
    ['some day', {}, 'some day'],
    ['', {}, ''],
    [null, {}, ''],
    [undefined, {}, ''],
  ];
  for (const [value, options, shown] of cases) assert.equal(formatDate(value, options), shown, String(value));
});

test('a time that is not there reads "Not yet"', () => {
  assert.equal(localTime(null), 'Not yet');
  assert.equal(localTime(''), 'Not yet');
  assert.equal(localTime('2025-03-05T14:07:00Z'), 'Mar 5, 2025, 9:07 AM');
});

test('sizes in powers of 1024, one decimal above bytes', () => {
  const cases = [[0, '0 B'], [1023, '1023 B'], [1024, '1.0 KB'], [1536, '1.5 KB'], [5 * 1024 ** 2, '5.0 MB'],
    [34_680_000, '33.1 MB'], [1024 ** 3 * 2.25, '2.3 GB'], [1024 ** 4 * 3, '3.0 TB'], [1024 ** 5, '1024.0 TB']];
  for (const [bytes, text] of cases) assert.equal(formatBytes(/** @type {number} */ (bytes)), text);
});
