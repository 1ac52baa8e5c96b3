The level's post effect (key P): a green night-vision look, the picture's brightness in
green with a dark vignette.

@OpenGL2.Vertex
#version 120
attribute vec4 vertex_position;
uniform mat4 projectionmatrix;
uniform mat4 drawmatrix;
uniform vec2 offset;
uniform vec2 position[4];
uniform vec2 texcoords[4];
varying vec2 uv;

void main()
{
	int corner = int(vertex_position.x);
	uv = texcoords[corner];
	gl_Position = projectionmatrix * drawmatrix * vec4(position[corner] + offset, 0.0, 1.0);
}

@OpenGL2.Fragment
#version 120
uniform sampler2D texture0;
varying vec2 uv;

void main()
{
	vec3 c = texture2D(texture0, uv).rgb;
	float light = dot(c, vec3(0.3, 0.59, 0.11));
	vec2 d = uv - vec2(0.5);
	float vignette = clamp(1.3 - 1.6 * dot(d, d) * 2.0, 0.0, 1.0);
	gl_FragColor = vec4(vec3(0.15, 1.0, 0.3) * light * 1.4 * vignette, 1.0);
}
