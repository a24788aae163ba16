import { describe, expect, it, vi } from 'vitest';
import { ApiValidationError } from './api-validation-error';
import { readJsonBody } from './json-body';

function streamOf(chunks: Uint8Array[]): ReadableStream<Uint8Array> {
  return new ReadableStream({
    start(controller) {
      for (const chunk of chunks) controller.enqueue(chunk);
      controller.close();
    },
  });
}

const bytes = (text: string) => new TextEncoder().encode(text);

function response(chunks: Uint8Array[], headers: Record<string, string> = { 'content-type': 'application/json' }) {
  return { body: streamOf(chunks), headers: new Headers(headers) };
}

describe('readJsonBody', () => {
  it.each(['application/json', 'Application/JSON; Charset=UTF-8', 'application/json ;charset = utf-8'])(
    'reads a body typed %s, across chunks',
    async (type) => {
      const check = vi.fn();
      const value = await readJsonBody(response([bytes('{"a":"é'), bytes('"}')], { 'content-type': type }), { check });
      expect(value).toEqual({ a: 'é' });
      expect(check.mock.calls.length).toBeGreaterThanOrEqual(4);
    },
  );

  it.each([
    ['another type', response([bytes('{}')], { 'content-type': 'text/json' })],
    ['another charset', response([bytes('{}')], { 'content-type': 'application/json; charset=latin1' })],
    ['a further parameter', response([bytes('{}')], { 'content-type': 'application/json; charset=utf-8; q=1' })],
    ['a length over the limit', response([bytes('{}')], { 'content-type': 'application/json', 'content-length': '9' })],
    ['a length that is not decimal', response([bytes('{}')], { 'content-type': 'application/json', 'content-length': '0x2' })],
    ['more bytes than the limit', response([bytes('[1,2,3'), bytes(',4]')])],
    ['a body that ends inside a UTF-8 sequence', response([bytes('"é"').subarray(0, 2)])],
    ['text that is not JSON', response([bytes('{a}')])],
    ['no body', { body: null, headers: new Headers({ 'content-type': 'application/json' }) }],
  ])('refuses %s', async (_, answer) => {
    await expect(readJsonBody(answer, { limit: 8 })).rejects.toBeInstanceOf(ApiValidationError);
  });

  it("stops at the caller's check or abort and cancels the stream", async () => {
    const cancel = vi.fn();
    let pull = 0;
    const endless = () =>
      new ReadableStream<Uint8Array>({
        pull(controller) {
          pull += 1;
          controller.enqueue(bytes(' '));
        },
        cancel,
      });
    let reads = 0;
    const check = () => {
      reads += 1;
      if (reads > 3) throw new Error('time limit');
    };
    const headers = new Headers({ 'content-type': 'application/json' });
    await expect(readJsonBody({ body: endless(), headers }, { check })).rejects.toBeInstanceOf(ApiValidationError);
    expect(cancel).toHaveBeenCalledTimes(1);

    const controller = new AbortController();
    const reading = readJsonBody({ body: endless(), headers }, { signal: controller.signal });
    controller.abort();
    await expect(reading).rejects.toBeInstanceOf(ApiValidationError);
    expect(cancel).toHaveBeenCalledTimes(2);
    expect(pull).toBeGreaterThan(0);
  });
});
