// The service's sign-in as tests see it: the three sign-in commands of the
// shell and the OAuth token and revoke endpoints behind tokenFetch, over the
// fake command channel. A code is issued for each sign-in and exchanged once
// against its S256 challenge; every refresh rotates the refresh token.
//
//   const fake = createFakeInvoke();
//   const oauth = installFakeOAuth(fake, { app: (request) => ({ status: 200, json: me }) });
//   oauth.signIn = 'cancel';                       // the user closes the next sign-in window
//   oauth.tokenOnce({ status: 400, json: { error: 'invalid_grant' } });
//   ...
//   expect(oauth.revoked).toEqual([refreshToken]);
import { appEndpointProfile } from '../service/endpoint-profile';
import { encodeBase64Url } from '../lib/base64';
import type { NativeRequest } from '../native/native-request';
import type { FakeInvoke } from './fake-invoke';
import { handleService, type ServiceAnswer, type ServiceHandler } from './fake-service';
import { accessToken, callbackUrl, refreshToken } from './sign-in-fixtures';

/**
 * How a sign-in window ends: with a code, closed by the user, failed, or left
 * open ("hold": the wait stays pending until the test settles it or a cancel
 * of its request fails it, as the native side does).
 */
export type SignInOutcome =
  | 'code'
  | 'cancel'
  | 'unavailable'
  | 'hold'
  | ((authorize: URLSearchParams, requestId: string) => unknown);

interface Grant {
  readonly clientId: string;
  readonly scopes: readonly string[];
}

interface CodeGrant extends Grant {
  readonly challenge: string;
  readonly redirectUri: string;
}

export interface FakeOAuth {
  /** How the next sign-ins end (default "code"). */
  signIn: SignInOutcome;
  /** expires_in of the tokens issued (default 3600). */
  expiresIn: number;
  /** Whether a refresh token is issued with a code (default true). */
  issueRefresh: boolean;
  /** Authorize URLs of the sign-ins started, in order. */
  readonly authorizeUrls: string[];
  /** Decoded token and revoke forms received, in order. */
  readonly forms: Array<Record<string, string>>;
  /** Tokens revoked, in order. */
  readonly revoked: string[];
  /** Refresh tokens that can still be used. */
  liveRefreshTokens(): string[];
  /** Answers the next token-mode request (exchange, refresh or revoke) with this, whatever it asks. */
  tokenOnce(answer: ServiceAnswer): void;
  /** A refresh token the service knows, for stored records made by a test. */
  grantRefresh(token: string, scopes?: readonly string[]): void;
  /** The token-mode answer to one request (used by the installed handler). */
  answer(request: NativeRequest): Promise<ServiceAnswer>;
}

export interface FakeOAuthOptions {
  /** Answers of app-mode requests (404 by default). */
  app?: ServiceHandler;
}

async function s256(verifier: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(verifier));
  return encodeBase64Url(new Uint8Array(digest));
}

function oauthError(error: string, status = 400): ServiceAnswer {
  return { status, json: { error } };
}

export function installFakeOAuth(fake: FakeInvoke, options: FakeOAuthOptions = {}): FakeOAuth {
  const codes = new Map<string, CodeGrant>();
  const refreshTokens = new Map<string, Grant>();
  const started = new Map<string, URLSearchParams>();
  // Waits left open ("hold"), ended by a cancel as the native registry ends them.
  const open = new Map<string, (error: string) => void>();
  const scripted: ServiceAnswer[] = [];
  let issued = 0;

  function issue(grant: Grant, withRefresh: boolean): ServiceAnswer {
    issued += 1;
    const json: Record<string, unknown> = {
      access_token: accessToken(`issued-access-${issued}`),
      token_type: 'Bearer',
      expires_in: oauth.expiresIn,
      scope: grant.scopes.join(' '),
      resource: appEndpointProfile.apiBase,
    };
    if (withRefresh) {
      const token = refreshToken(`issued-refresh-${issued}`);
      refreshTokens.set(token, grant);
      json.refresh_token = token;
    }
    return { status: 200, json };
  }

  const oauth: FakeOAuth = {
    signIn: 'code',
    expiresIn: 3600,
    issueRefresh: true,
    authorizeUrls: [],
    forms: [],
    revoked: [],
    liveRefreshTokens: () => Array.from(refreshTokens.keys()),
    tokenOnce(answer) {
      scripted.push(answer);
    },
    grantRefresh(token, scopes = ['app:account:read']) {
      refreshTokens.set(token, { clientId: '', scopes });
    },
    async answer(request) {
      const form = Object.fromEntries(new URLSearchParams(request.body ?? ''));
      oauth.forms.push(form);
      const once = scripted.shift();
      if (once !== undefined) return once;
      if (request.path === '/v1/app/oauth/revoke') {
        oauth.revoked.push(form.token ?? '');
        refreshTokens.delete(form.token ?? '');
        return { status: 200, json: {} };
      }
      if (form.grant_type === 'authorization_code') {
        const grant = codes.get(form.code ?? '');
        codes.delete(form.code ?? '');
        if (
          grant === undefined ||
          grant.clientId !== form.client_id ||
          grant.redirectUri !== form.redirect_uri ||
          grant.challenge !== (await s256(form.code_verifier ?? ''))
        ) {
          return oauthError('invalid_grant');
        }
        return issue(grant, oauth.issueRefresh);
      }
      if (form.grant_type === 'refresh_token') {
        const grant = refreshTokens.get(form.refresh_token ?? '');
        if (grant === undefined) return oauthError('invalid_grant');
        refreshTokens.delete(form.refresh_token ?? '');
        return issue(grant, true);
      }
      return oauthError('unsupported_grant_type');
    },
  };

  handleService(fake, (request, mode, call) => {
    if (mode === 'token') return oauth.answer(request);
    return options.app !== undefined ? options.app(request, mode, call) : { status: 404, json: { error: 'not_found' } };
  });

  fake.handle('start_zorvik_authorization', (args) => {
    const input = args.input as { requestId: string; url: string };
    oauth.authorizeUrls.push(input.url);
    started.set(input.requestId, new URL(input.url).searchParams);
    return { requestId: input.requestId, started: true };
  });
  fake.handle('wait_zorvik_authorization', (args) => {
    const requestId = args.requestId as string;
    const authorize = started.get(requestId) ?? new URLSearchParams();
    const outcome = oauth.signIn;
    if (typeof outcome === 'function') return outcome(authorize, requestId);
    if (outcome === 'hold') {
      return new Promise((_resolve, reject) => {
        open.set(requestId, reject);
      });
    }
    if (outcome !== 'code') return { requestId, type: outcome };
    const code = `code_${requestId.replace(/-/g, '')}`;
    codes.set(code, {
      clientId: authorize.get('client_id') ?? '',
      redirectUri: authorize.get('redirect_uri') ?? '',
      scopes: (authorize.get('scope') ?? '').split(' '),
      challenge: authorize.get('code_challenge') ?? '',
    });
    return { requestId, type: 'callback', url: callbackUrl({ code, state: authorize.get('state') ?? '' }) };
  });
  fake.handle('cancel_zorvik_authorization', (args) => {
    open.get(args.requestId as string)?.('MAC_AUTHORIZATION_UNAVAILABLE');
    open.delete(args.requestId as string);
    return null;
  });
  return oauth;
}
