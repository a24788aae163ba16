// The part of a client registration the sign-in uses: who the page is to the
// service, where the sign-in comes back, and what it asks for.
export interface SignInRegistration {
  readonly clientId: string;
  readonly redirectUri: string;
  readonly scopes: readonly string[];
}
